#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "temp_home.h"

namespace dravenly::platform {
namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateFolders(root_ + "/folder/inner"));
    testing::WriteFile(root_ + "/file", "12345");
    testing::WriteFile(root_ + "/folder/inner/kept", "x");
    ASSERT_EQ(symlink((root_ + "/folder").c_str(), (root_ + "/to_folder").c_str()), 0);
    ASSERT_EQ(symlink((root_ + "/gone").c_str(), (root_ + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((root_ + "/pipe").c_str(), 0600), 0);
  }

  std::map<std::string, FileKind> Kinds(Links links) const {
    std::map<std::string, FileKind> kinds;
    for (const auto& entry : ListFolder(root_, links)) kinds[entry.name] = entry.kind;
    return kinds;
  }

  testing::TempHome home_;
  const std::string root_ = home_.root() + "/tree";
};

TEST_F(Files, ListingReportsLinksUnlessAskedToFollowThem) {
  const std::map<std::string, FileKind> kept{{"file", FileKind::Regular},
                                             {"folder", FileKind::Folder},
                                             {"to_folder", FileKind::Link},
                                             {"dangling", FileKind::Link},
                                             {"pipe", FileKind::Other}};
  EXPECT_EQ(Kinds(Links::Keep), kept);
  // Followed, the link is its folder and the dangling one is left out.
  const std::map<std::string, FileKind> followed{{"file", FileKind::Regular},
                                                 {"folder", FileKind::Folder},
                                                 {"to_folder", FileKind::Folder},
                                                 {"pipe", FileKind::Other}};
  EXPECT_EQ(Kinds(Links::Follow), followed);
}

TEST_F(Files, VisitStopsWhenAskedAndFailsOnAMissingFolder) {
  int seen = 0;
  EXPECT_TRUE(VisitFolder(root_, Links::Keep, [&](const FolderEntry&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(VisitFolder(root_ + "/gone", Links::Keep, [](const FolderEntry&) { return true; }));
  EXPECT_FALSE(VisitFolder(root_ + "/file", Links::Keep, [](const FolderEntry&) { return true; }));
  // An empty path names no folder: a caller that lost its path must not be
  // handed the root's entries (removing a tree would then walk "/").
  EXPECT_FALSE(VisitFolder("", Links::Keep, [](const FolderEntry&) { return true; }));
  EXPECT_TRUE(ListFolder("").empty());
}

TEST_F(Files, StatusFollowsOrKeepsTheLastLink) {
  EXPECT_EQ(StatusOf(root_ + "/file")->size, 5u);
  EXPECT_TRUE(IsFolder(root_ + "/to_folder"));
  EXPECT_EQ(StatusOf(root_ + "/to_folder", Links::Keep)->kind, FileKind::Link);
  EXPECT_FALSE(Exists(root_ + "/dangling"));
  EXPECT_TRUE(Exists(root_ + "/dangling", Links::Keep));
  EXPECT_TRUE(IsRegularFile(root_ + "/file"));
  EXPECT_FALSE(IsRegularFile(root_ + "/pipe"));
  EXPECT_FALSE(IsFolder(root_ + "/file"));
}

TEST_F(Files, RemovingALinkLeavesItsTarget) {
  EXPECT_TRUE(RemoveFile(root_ + "/to_folder"));
  EXPECT_FALSE(Exists(root_ + "/to_folder", Links::Keep));
  EXPECT_TRUE(IsFolder(root_ + "/folder"));
  EXPECT_FALSE(RemoveEmptyFolder(root_ + "/folder"));  // not empty
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_TRUE(RemoveFile(root_ + "/folder/inner/kept"));
  EXPECT_TRUE(RemoveEmptyFolder(root_ + "/folder/inner"));
  EXPECT_FALSE(Exists(root_ + "/folder/inner"));
}

TEST_F(Files, AppendCreatesAPrivateFileAndAddsToIt) {
  const std::string path = root_ + "/log";
  ASSERT_TRUE(AppendToFile(path, "one\n"));
  ASSERT_TRUE(AppendToFile(path, "two\n"));
  EXPECT_EQ(testing::ReadFile(path), "one\ntwo\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(AppendToFile(root_ + "/gone/log", "x"));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, CreateFoldersGivesNewFoldersTheModeAndFailsThroughAFile) {
  ASSERT_TRUE(CreateFolders(root_ + "/a/b", 0700));
  struct stat info {};
  ASSERT_EQ(stat((root_ + "/a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(CreateFolders(root_ + "/to_folder"));  // already there, through a link
  EXPECT_FALSE(CreateFolders(root_ + "/file/sub"));
  EXPECT_FALSE(CreateFolders(root_ + "/file"));
  EXPECT_FALSE(CreateFolders(""));
}

// Where recordings may go: folders that take files now, named absolutely.
TEST_F(Files, UsableFoldersTakeFilesAndAreNamedAbsolutely) {
  const struct {
    std::string path;
    bool usable;
  } cases[] = {
      {root_ + "/folder", true},
      {root_ + "/folder/", true},
      {root_ + "/to_folder", true},
      {root_ + "/file", false},
      {root_ + "/missing", false},
      {root_ + "/dangling", false},
      {"tree/folder", false},  // relative: wherever the program happens to run
      {".", false},
      {"", false},
      {"/proc", false},  // a folder, but nothing can be made in it, even by root
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableFolder(c.path), c.usable) << c.path;
  EXPECT_EQ(ListFolder(root_ + "/folder", Links::Keep).size(), 1u) << "the probe is gone again";
}

}  // namespace
}  // namespace dravenly::platform
