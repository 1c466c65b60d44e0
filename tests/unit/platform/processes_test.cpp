#include "platform/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "platform/single_instance.h"
#include "temp_home.h"

namespace dravenly::platform {
namespace {

TEST(Processes, ListsThisProcessByItsProgramName) {
  const std::string own_name = ProgramFile().substr(ProgramFile().rfind('/') + 1);
  EXPECT_EQ(ProcessImageName(getpid()), own_name);
  bool found = false;
  for (const auto& process : ListProcesses())
    found |= process.pid == getpid() && process.image_name == own_name;
  EXPECT_TRUE(found);
  EXPECT_LE(ListProcesses(3).size(), 3u);
}

TEST(Processes, ImageNamesMatchLikeTheSystemWeStandInFor) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  const Case cases[] = {{"SKYPE.EXE", "skype", true}, {"skype", "Skype.exe", true},
                        {"skype", "skype", true},     {"skype.exe", "skype.exe", true},
                        {"skypeweb", "skype", false}, {".exe", "", false},
                        {"skype.ex", "skype", false}};
  for (const Case& c : cases) EXPECT_EQ(ImageNamesMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(Processes, SpawnsWithoutAShell) {
  // An argument full of shell syntax arrives as one word.
  testing::TempHome home;
  const std::string marker = home.root() + "/a b;c|d&e$(f)`g`>h";
  EXPECT_EQ(RunProcess("/usr/bin/touch", {marker}), 0);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);

  EXPECT_EQ(RunProcess("false", {}), 1);
  std::string error;
  EXPECT_FALSE(SpawnDetached("/nonexistent/program", {}, &error));
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
  EXPECT_TRUE(SpawnDetached("true", {}));
}

TEST(SingleInstanceLock, OneHolderAtATime) {
  testing::TempHome home;
  auto first = SingleInstanceLock::TryAcquire("Dravenly");
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstanceLock::TryAcquire("Dravenly"));
  EXPECT_TRUE(SingleInstanceLock::TryAcquire("Other"));
  first.reset();
  EXPECT_TRUE(SingleInstanceLock::TryAcquire("Dravenly"));
}

TEST(Autostart, EntryFollowsTheCommand) {
  testing::TempHome home;
  EXPECT_FALSE(AutostartEntryEnabled("dravenly"));
  WriteAutostartEntry("dravenly", "Dravenly", "/opt/my \"apps\"/dravenly");
  EXPECT_TRUE(AutostartEntryEnabled("dravenly"));
  const std::string entry = testing::ReadFile(home.config() + "/autostart/dravenly.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/my \\\"apps\\\"/dravenly\"\n"), std::string::npos) << entry;

  testing::WriteFile(home.config() + "/autostart/dravenly.desktop", entry + "Hidden=true\n");
  EXPECT_FALSE(AutostartEntryEnabled("dravenly"));  // switched off in the desktop's settings
  WriteAutostartEntry("dravenly", "Dravenly", "");
  EXPECT_FALSE(AutostartEntryEnabled("dravenly"));
  WriteAutostartEntry("dravenly", "Dravenly", "");  // removing twice is fine
}

TEST(KnownFolders, ComeFromTheEnvironment) {
  testing::TempHome home;
  EXPECT_EQ(DocumentsFolder(), home.root() + "/home/Documents");
  testing::WriteFile(home.config() + "/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(DocumentsFolder(), home.root() + "/home/Dokumente");
  EXPECT_EQ(RuntimeFolder(), home.runtime());
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
}  // namespace dravenly::platform
