// Where the program finds its private files and catalogs: beside itself in a
// build folder, under libexec/ and share/ next to bin/ once installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/translation.h"
#include "temp_home.h"

namespace dravenly::platform {
namespace {

struct LayoutCase {
  const char* name;
  std::vector<std::string> folders;  // made under the tree
  std::vector<std::string> files;    // made empty under the tree
  const char* program;               // the program file, under the tree
  const char* private_folder;        // expected, under the tree
  const char* catalog_folder;        // expected, under the tree
};

TEST(ProgramLayoutTest, PrivateFilesAndCatalogsAreFoundFromTheProgramFile) {
  const LayoutCase cases[] = {
      {"build folder",
       {"bin/locale/de/LC_MESSAGES", "bin/audio"},
       {"bin/Ravhook.so", "bin/dravenly"},
       "bin/dravenly",
       "bin/",
       "bin/locale"},
      {"build folder beside an installed tree",
       {"bin/locale", "libexec/dravenly", "share/locale"},
       {"bin/Ravhook.so", "libexec/dravenly/Ravhook.so"},
       "bin/dravenly",
       "bin/",
       "bin/locale"},
      {"installed",
       {"bin", "libexec/dravenly/audio", "libexec/dravenly/bitmaps", "share/locale/de/LC_MESSAGES"},
       {"bin/dravenly", "bin/dravenlyctl", "libexec/dravenly/Ravhook.so"},
       "bin/dravenlyctl",
       "libexec/dravenly/",
       "share/locale"},
      {"private folder missing", {"bin"}, {"bin/dravenly"}, "bin/dravenly", "bin/", "bin/locale"},
  };
  // Folders others can write are never taken: a copy of the program in a
  // shared place must not load what was planted beside it.
  const LayoutCase planted[] = {
      {"others may write the private folder and the catalogs",
       {"bin", "libexec/dravenly", "share/locale"},
       {"bin/dravenly", "libexec/dravenly/Ravhook.so"},
       "bin/dravenly",
       "bin/",
       "bin/locale"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const std::string tree = home.root() + "/tree/";
    ASSERT_TRUE(CreateFolders(tree));
    for (const std::string& folder : c.folders) ASSERT_TRUE(CreateFolders(tree + folder));
    for (const std::string& file : c.files) testing::WriteFile(tree + file, "");
    const std::string program = tree + c.program;
    EXPECT_EQ(ProgramFolderOf(program), tree + c.private_folder);
    EXPECT_EQ(CatalogFolderOf(program), tree + c.catalog_folder);
  }
  for (const LayoutCase& c : planted) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const std::string tree = home.root() + "/tree/";
    for (const std::string& folder : c.folders) ASSERT_TRUE(CreateFolders(tree + folder));
    for (const std::string& file : c.files) testing::WriteFile(tree + file, "");
    for (const char* shared : {"libexec", "libexec/dravenly", "share/locale"})
      ASSERT_EQ(chmod((tree + shared).c_str(), 0777), 0) << shared;
    const std::string program = tree + c.program;
    EXPECT_EQ(ProgramFolderOf(program), tree + c.private_folder);
    EXPECT_EQ(CatalogFolderOf(program), tree + c.catalog_folder);
    // The folder alone trusted is not enough: its parent counts too.
    ASSERT_EQ(chmod((tree + "libexec/dravenly").c_str(), 0755), 0);
    EXPECT_EQ(ProgramFolderOf(program), tree + c.private_folder);
    ASSERT_EQ(chmod((tree + "libexec").c_str(), 0755), 0);
    EXPECT_EQ(ProgramFolderOf(program), tree + "libexec/dravenly/");
  }
}

TEST(ProgramLayoutTest, ProgramFolderIsThatOfTheRunningProgram) {
  EXPECT_EQ(ProgramFolder(), ProgramFolderOf(ProgramFile()));
  EXPECT_TRUE(ProgramFolder().ends_with('/'));
}

// The catalogs of an installed copy are not in its private folder: a folder
// that does not exist gives way to those found from the program file (here
// the build folder's locale/).
TEST(ProgramLayoutTest, MissingCatalogFolderFallsBackToTheProgramsCatalogs) {
  testing::TempHome home;
  InitTranslation("dravenly", "dravenly-plurals", home.root() + "/no/such/locale");
  SwitchLanguage("de");
  EXPECT_EQ(Translate("Conversations"), "Gespräche");
  SwitchLanguage("");
  EXPECT_EQ(Translate("Conversations"), "Conversations");
}

}  // namespace
}  // namespace dravenly::platform
