/*
 * Checks the product's identity globals, the web addresses built from the user's language, and the
 * lock that keeps a single copy running per user. Checks that need a fresh process go through
 * RunInChildRole. It forks or re-executes the test binary with an environment flag, so the same
 * test body runs its child half in the new process and reports back by exit status and gtest
 * output.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/diagnostic_log.h"
#include "core/entry.h"
#include "core/folders.h"
#include "core/settings.h"
#include "core/version.h"
#include "core_fixture.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/scripted_ui_services.h"

namespace dravenly {
namespace {

class IdentityTest : public CoreTest {};

TEST_F(IdentityTest, GlobalsHoldTheProductIdentity) {
  EXPECT_EQ(GAppStatus, AppStatus::JustStarted);
  EXPECT_EQ(GProductName, "Dravenly");
  EXPECT_EQ(GProductShortName, "Dravenly");
  EXPECT_EQ(GProductLowerName, "dravenly");
  EXPECT_EQ(GAppName, "AppDravenly");
  EXPECT_EQ(GMaxPrevCallsShown, 50);
  EXPECT_FALSE(GWebDomain.empty());
  EXPECT_NE(GSupportEmail.find('@'), std::string::npos);
  // Once cleared, the globals are empty again, so later code must not assume they stay set.
  ClearIdentityGlobals();
  EXPECT_TRUE(GProductName.empty());
}

TEST_F(IdentityTest, WebAddressesFollowTheLanguage) {
  const std::string site = "https://" + GWebDomain;
  // The language code is matched without regard to case and only by its prefix: "DE_at" counts as
  // German, while "pt_BR" and "en" keep the plain site root.
  const std::pair<std::string, bool> cases[] = {
      {"de", true}, {"DE_at", true}, {"en", false}, {"pt_BR", false}};
  for (const auto& [code, german] : cases) {
    BuildWebAddresses(code);
    EXPECT_EQ(GWebRoot, german ? site + "/lang-de" : site) << code;
    // The latest-version address always stays on the plain site, while the version-info address
    // follows the language-dependent root.
    EXPECT_EQ(GLatestVersionURL, site + "/latestversion2");
    EXPECT_EQ(GVersionInfoURL, GWebRoot + "/versioninfo2");
  }
}

TEST_F(IdentityTest, UserLanguageIsAppliedAndLogged) {
  ApplyUserLanguage();
  EXPECT_EQ(GWebRoot, "https://" + GWebDomain);

  // Writing the language value under the current user's key is what makes the second call switch
  // the root to the German pages.
  platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                              platform::RegAccess::Create)
      ->WriteString("LangCode", "de");
  ApplyUserLanguage();
  EXPECT_EQ(GWebRoot, "https://" + GWebDomain + "/lang-de");
  EXPECT_EQ(platform::CurrentLanguage(), "de");
}

TEST_F(IdentityTest, SecondCopyIsToldAndStops) {
  // The fixture's own process takes the lock first, silently, so the forked child below meets a
  // held lock.
  auto first = TakeSingleCopyLock(ui_);
  ASSERT_TRUE(first);
  EXPECT_TRUE(ui_.messages().empty());

  // Another process of the same user.
  const pid_t child = fork();
  // The child reports through its exit code, since gtest assertions made in a forked child never
  // reach the parent's results.
  if (child == 0) {
    platform::ScriptedUiServices ui;
    bool could_not_check = true;
    const bool refused =
        !TakeSingleCopyLock(ui, &could_not_check) && !could_not_check && ui.messages().size() == 1 &&
        ui.messages()[0].kind == platform::MessageBoxKind::Information &&
        ui.messages()[0].buttons == platform::MessageBoxButtons::Ok &&
        ui.messages()[0].text ==
            "Dravenly is already running. Click the Dravenly icon in the system tray for options.  "
            "If you do not see the icon, click the little arrow in the tray to show hidden icons.";
    // _exit skips the child's atexit handlers and gtest teardown, which belong to the parent.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Some checks need a process of their own: the log settles on its file at
// its first line, and an upgrade replaces the file a process was started
// from. Such a test starts its program again (this one or a copy of it),
// running only itself with kChildRole set, and there does its checks.
constexpr const char* kChildRole = "DRAVENLY_TEST_CHILD_ROLE";

bool InChildRole() {
  return std::getenv(kChildRole) != nullptr;
}

// Runs the current test in `program` in the child role. `while_running` runs
// once the child has started; its input ends after it. True when the child's
// test ran and passed; its report goes into `report`.
bool RunInChildRole(const std::string& program, std::string& report,
                    const std::function<void()>& while_running = {}) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter limits the re-run binary to this one test, so only its child half runs there.
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  testing::TempHome scratch;
  int input[2];
  // Both pipes are close-on-exec. dup2 clears that flag on the copy it makes, so the child keeps
  // input as its standard input.
  int started[2];  // closed by the child's exec
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(started, O_CLOEXEC) != 0) return false;
  const std::string output = scratch.root() + "/report.txt";
  // Set just before fork so only the child inherits the flag; it is unset right after, so the
  // parent keeps running its own half.
  setenv(kChildRole, "1", 1);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(input[0], 0);
    dup2(out, 1);
    execl(program.c_str(), program.c_str(), filter.c_str(), nullptr);
    _exit(127);
  }
  unsetenv(kChildRole);
  if (child < 0) return false;
  close(input[0]);
  // The parent must drop its copy of the write end, or the read below would never see end of file.
  close(started[1]);
  char ignored;
  // The read returns 0 once the child's write end closes, which happens at exec or when the child
  // exits, so while_running never runs before the new program has started.
  while (read(started[0], &ignored, 1) > 0) {
  }
  close(started[0]);
  if (while_running) while_running();
  // Closing the last write end gives the child end of input, which is what it waits for with
  // getchar.
  close(input[1]);
  int status = 0;
  waitpid(child, &status, 0);
  report = testing::ReadFile(output);
  // Both a clean exit and gtest's one-test pass line are required, so a child that exits 0 without
  // running the test does not count as a pass.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         report.find("[  PASSED  ] 1 test.") != std::string::npos;
}

TEST_F(IdentityTest, UnusableRuntimeFolderIsNotAnotherCopy) {
  if (!InChildRole()) {
    std::string report;
    EXPECT_TRUE(RunInChildRole(platform::ProgramFile(), report)) << report;
    return;
  }
  // The runtime folder now points at a path that does not exist, so opening the lock file fails
  // and the lock cannot be checked.
  setenv("XDG_RUNTIME_DIR", (home_.root() + "/gone").c_str(), 1);
  bool could_not_check = false;
  EXPECT_FALSE(TakeSingleCopyLock(ui_, &could_not_check));
  EXPECT_TRUE(could_not_check) << "a failure, not another copy: the program must not end as if all were well";
  ASSERT_EQ(ui_.messages().size(), 1u);
  const auto& message = ui_.messages()[0];
  EXPECT_EQ(message.kind, platform::MessageBoxKind::Error);
  EXPECT_EQ(message.text.find("already running"), std::string::npos);
  // The message and the log both carry the lock file's full path and the system's error text, e.g.
  // <root>/gone/Dravenly.lock followed by "No such file or directory".
  const std::string reason = home_.root() + "/gone/Dravenly.lock: No such file or directory";
  EXPECT_NE(message.text.find(reason), std::string::npos) << message.text;
  EXPECT_NE(testing::ReadFile(home_.documents() + "/dravenly.log")
                .find("TakeSingleCopyLock: cannot open " + reason),
            std::string::npos);
}

TEST_F(IdentityTest, UpgradeWhileRunning) {
  if (!InChildRole()) {
    // A package upgrade replaces the program file under a running copy.
    const std::string program = home_.root() + "/bin/dravenly";
    std::filesystem::create_directories(home_.root() + "/bin");
    std::filesystem::copy_file(platform::ProgramFile(), program);
    ASSERT_FALSE(GetCurrentVersion().empty());
    // These variables are set before RunInChildRole forks, so the child inherits the path it was
    // started from and the version the parent read.
    setenv("DRAVENLY_STARTED_AS", program.c_str(), 1);
    setenv("DRAVENLY_RUNNING_VERSION", GetCurrentVersion().c_str(), 1);
    std::string report;
    EXPECT_TRUE(RunInChildRole(program, report, [&] {
      // A rename replaces the path as a whole, while the running child keeps its already opened
      // program.
      testing::WriteFile(program + ".new", "#!/bin/sh\n");  // the new version, without our note
      std::filesystem::rename(program + ".new", program);
    })) << report;
    return;
  }
  // This blocks until the parent closes the input pipe, which happens only after the replacement
  // is done.
  std::getchar();  // end of input: the file has been replaced
  const char* started_as = std::getenv("DRAVENLY_STARTED_AS");
  ASSERT_NE(started_as, nullptr);
  EXPECT_EQ(GetProgramFile(), started_as);
  // The folder is the started path's parent, with a trailing slash.
  EXPECT_EQ(GetProgramFolder(), std::filesystem::path(started_as).parent_path().string() + "/");
  EXPECT_EQ(GetCurrentVersion(), std::getenv("DRAVENLY_RUNNING_VERSION"));
  TOmbrelHelper settings;
  settings.FStartWithWindows = true;
  settings.SaveToRegistry();
  const std::string entry = testing::ReadFile(home_.config() + "/autostart/dravenly.desktop");
  // The autostart entry must name the path the program was started from, in quotes, even though
  // that file was replaced.
  EXPECT_NE(entry.find("Exec=\"" + std::string(started_as) + "\"\n"), std::string::npos) << entry;
}

TEST_F(IdentityTest, ScreenReaderFlag) {
  EXPECT_FALSE(IsScreenReaderCompatible());
  auto key = *platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                          platform::RegAccess::Create);
  key.WriteDword("ScreenReaderCompatible", 1);
  EXPECT_TRUE(IsScreenReaderCompatible());
  // Only a DWORD counts: a string value, even one reading "yes", leaves the flag false, as a
  // deleted value does.
  key.WriteString("ScreenReaderCompatible", "yes");  // wrong type: the ordinary window
  EXPECT_FALSE(IsScreenReaderCompatible());
  key.DeleteValue("ScreenReaderCompatible");
  EXPECT_FALSE(IsScreenReaderCompatible());
}

}  // namespace
}  // namespace dravenly
