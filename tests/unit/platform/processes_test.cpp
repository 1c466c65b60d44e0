/*
 * Tests the platform process helpers: listing processes and their program names, matching image
 * names, spawning without a shell, the named single-instance lock, autostart entries and known
 * folders. Child processes are owned by Sleeper, which kills and reaps them when it goes out of
 * scope. Tests that touch files build their paths from a scoped testing::TempHome.
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "platform/single_instance.h"
#include "temp_home.h"

// Declared so posix_spawn can hand the test's own environment to each child.
extern char** environ;

namespace dravenly::platform {
namespace {

// A child process that sleeps until the test ends it.
class Sleeper {
 public:
  // A pid of zero or below, as from a failed start, is left alone by the destructor.
  explicit Sleeper(pid_t pid) : pid_(pid) {}
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() {
    if (pid_ <= 0) return;
    // SIGKILL cannot be caught. The waitpid after it reaps the child, so no zombie stays in the
    // process list.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Starts `program` ("sleep" copied or linked somewhere); returns once it runs.
pid_t StartSleeper(const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
  pid_t pid = 0;
  // Returns -1 on failure, so ASSERT_GT catches it and Sleeper's destructor skips it.
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// The same, as another user; returns once the child runs the program.
pid_t StartSleeperAs(uid_t user, const std::string& program) {
  int started[2];
  // Both pipe ends close on exec. The child's write end therefore closes either at a successful
  // exec or at _exit, and that close is what ends the parent's read.
  if (pipe2(started, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // The group must be set before the user, because after dropping the uid setgid would no longer
    // be permitted. The same number serves as both ids.
    if (setgid(user) == 0 && setuid(user) == 0) execl(program.c_str(), program.c_str(), "60", nullptr);
    // Reached only when the privilege drop or the exec fails.
    _exit(127);
  }
  // The parent's own write end must be closed, or the read below would never see end of file.
  close(started[1]);
  char ignored;
  while (read(started[0], &ignored, 1) > 0) {
  }  // end of file: the child ran exec (or died)
  close(started[0]);
  return pid;
}

bool Listed(pid_t pid) {
  for (const auto& process : ListProcesses())
    if (process.pid == pid) return true;
  return false;
}

TEST(Processes, ListsThisProcessByItsProgramName) {
  // The name is the text after the last slash of the program file's path.
  const std::string own_name = ProgramFile().substr(ProgramFile().rfind('/') + 1);
  EXPECT_EQ(ProcessImageName(getpid()), own_name);
  bool found = false;
  for (const auto& process : ListProcesses())
    found |= process.pid == getpid() && process.image_name == own_name;
  EXPECT_TRUE(found);
  // A limit of 3 caps the list at three entries.
  EXPECT_LE(ListProcesses(3).size(), 3u);
}

// Copies sleep under a name containing a space, starts it, then replaces the file by rename. The
// running child must still report the original path and name.
TEST(Processes, ProgramReplacedOnDiskKeepsItsPathAndName) {
  // What a package upgrade does to a program that runs.
  testing::TempHome home;
  const std::string program = home.root() + "/my skype";
  std::filesystem::copy_file("/bin/sleep", program);
  Sleeper child(StartSleeper(program));
  ASSERT_GT(child.pid(), 0);
  testing::WriteFile(program + ".new", "#!/bin/sh\n");
  std::filesystem::rename(program + ".new", program);

  EXPECT_EQ(ProcessProgramPath(child.pid()), program);
  EXPECT_EQ(ProcessImageName(child.pid()), "my skype");
  EXPECT_TRUE(Listed(child.pid()));
  EXPECT_EQ(ProcessProgramPath(getpid()), ProgramFile());
}

TEST(Processes, AnotherUsersProcessesAreNoneOfOurs) {
  Sleeper own(StartSleeper("/bin/sleep"));
  EXPECT_TRUE(Listed(own.pid()));
  EXPECT_EQ(ProcessImageName(own.pid()), "sleep");
  std::optional<Sleeper> other;
  // Without root, pid 1 stands in for another user's process; the test skips if pid 1 cannot be
  // examined or belongs to us.
  pid_t stranger = 1;  // without root, the system's first process stands for another user's
  if (getuid() == 0) {
    // The child drops to the nobody uid and gid before running sleep.
    const uid_t nobody = 65534;
    other.emplace(StartSleeperAs(nobody, "/bin/sleep"));
    stranger = other->pid();
    ASSERT_GT(stranger, 0);
  } else {
    struct stat init {};
    if (stat("/proc/1", &init) != 0 || init.st_uid == getuid())
      GTEST_SKIP() << "no other user's process to see";
  }
  // Confirms the stranger is running, so the empty name below is not just a vanished process.
  ASSERT_EQ(access(("/proc/" + std::to_string(stranger) + "/comm").c_str(), R_OK), 0) << "it runs";
  EXPECT_FALSE(Listed(stranger));
  // Not even its name: without root it would be the short name it chose.
  EXPECT_EQ(ProcessImageName(stranger), "");
}

TEST(Processes, ImageNamesMatchLikeTheSystemWeStandInFor) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  // The cases show matching that ignores case and an optional ".exe" suffix on either side. A lone
  // ".exe" does not match an empty name, and a partial suffix or longer name does not match.
  const Case cases[] = {{"SKYPE.EXE", "skype", true}, {"skype", "Skype.exe", true},
                        {"skype", "skype", true},     {"skype.exe", "skype.exe", true},
                        {"skypeweb", "skype", false}, {".exe", "", false},
                        {"skype.ex", "skype", false}};
  for (const Case& c : cases) EXPECT_EQ(ImageNamesMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(Processes, SpawnsWithoutAShell) {
  // An argument full of shell syntax arrives as one word.
  testing::TempHome home;
  // The path holds a space and shell operators; the file must exist under exactly this name.
  const std::string marker = home.root() + "/a b;c|d&e$(f)`g`>h";
  EXPECT_EQ(RunProcess("/usr/bin/touch", {marker}), 0);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);

  // The bare name is found by searching PATH, and false's exit status of 1 is returned.
  EXPECT_EQ(RunProcess("false", {}), 1);
  std::string error;
  EXPECT_FALSE(SpawnDetached("/nonexistent/program", {}, &error));
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
  EXPECT_TRUE(SpawnDetached("true", {}));
}

TEST(SingleInstanceLock, OneHolderAtATime) {
  using Outcome = SingleInstanceAttempt::Outcome;
  testing::TempHome home;
  // While the first lock is held, the same name reports HeldElsewhere and a different name is
  // independent. Resetting the holder frees the name again.
  auto first = SingleInstanceLock::TryAcquire("Dravenly");
  ASSERT_EQ(first.outcome, Outcome::Acquired);
  ASSERT_TRUE(first.lock);
  EXPECT_EQ(SingleInstanceLock::TryAcquire("Dravenly").outcome, Outcome::HeldElsewhere);
  EXPECT_EQ(SingleInstanceLock::TryAcquire("Other").outcome, Outcome::Acquired);
  first.lock.reset();
  EXPECT_EQ(SingleInstanceLock::TryAcquire("Dravenly").outcome, Outcome::Acquired);
}

TEST(SingleInstanceLock, UnusableRuntimeFolderIsAFailureWithItsReason) {
  struct Case {
    const char* what;
    std::function<std::string(const testing::TempHome&)> prepare;  // returns the runtime folder
    const char* reason;
  };
  const Case cases[] = {
      {"missing folder", [](const testing::TempHome& home) { return home.root() + "/gone"; },
       "No such file or directory"},
      {"a file, not a folder",
       [](const testing::TempHome& home) {
         testing::WriteFile(home.root() + "/file", "");
         return home.root() + "/file";
       },
       "Not a directory"},
      {"a link planted as the lock file",
       [](const testing::TempHome& home) {
         symlink((home.root() + "/elsewhere").c_str(), (home.runtime() + "/Dravenly.lock").c_str());
         return home.runtime();
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    testing::TempHome home;
    const std::string folder = c.prepare(home);
    // Points the lock at the prepared folder, overwriting any earlier value.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const auto attempt = SingleInstanceLock::TryAcquire("Dravenly");
    EXPECT_EQ(attempt.outcome, SingleInstanceAttempt::Outcome::Failed) << c.what;
    EXPECT_FALSE(attempt.lock) << c.what;
    EXPECT_NE(attempt.error.find(folder + "/Dravenly.lock"), std::string::npos) << attempt.error;
    EXPECT_NE(attempt.error.find(c.reason), std::string::npos) << attempt.error;
    // In the symlink case the link's target is never created: the link is refused rather than
    // followed.
    EXPECT_EQ(access((home.root() + "/elsewhere").c_str(), F_OK), -1) << c.what;
  }
}

TEST(Autostart, EntryFollowsTheCommand) {
  testing::TempHome home;
  EXPECT_FALSE(AutostartEntryEnabled("dravenly"));
  WriteAutostartEntry("dravenly", "Dravenly", "/opt/my \"apps\"/dravenly");
  EXPECT_TRUE(AutostartEntryEnabled("dravenly"));
  const std::string entry = testing::ReadFile(home.config() + "/autostart/dravenly.desktop");
  // The path contains a space and quotes, so the Exec value is quoted and its inner quotes are
  // backslash-escaped.
  EXPECT_NE(entry.find("Exec=\"/opt/my \\\"apps\\\"/dravenly\"\n"), std::string::npos) << entry;

  // Appending Hidden=true turns the entry off without removing it.
  testing::WriteFile(home.config() + "/autostart/dravenly.desktop", entry + "Hidden=true\n");
  EXPECT_FALSE(AutostartEntryEnabled("dravenly"));  // switched off in the desktop's settings
  // An empty command removes the entry; doing so again raises no error.
  WriteAutostartEntry("dravenly", "Dravenly", "");
  EXPECT_FALSE(AutostartEntryEnabled("dravenly"));
  WriteAutostartEntry("dravenly", "Dravenly", "");  // removing twice is fine
}

TEST(KnownFolders, ComeFromTheEnvironment) {
  testing::TempHome home;
  // Without user-dirs.dirs, Documents sits under the home folder. Once XDG_DOCUMENTS_DIR is set
  // there, $HOME is expanded in its value.
  EXPECT_EQ(DocumentsFolder(), home.root() + "/home/Documents");
  testing::WriteFile(home.config() + "/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(DocumentsFolder(), home.root() + "/home/Dokumente");
  EXPECT_EQ(RuntimeFolder(), home.runtime());
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
}  // namespace dravenly::platform
