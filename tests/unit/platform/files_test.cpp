#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>

#include "platform/little_endian.h"
#include "platform/ole_date.h"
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

TEST(LittleEndian, LoadsAndStoresOnlyWithinTheBuffer) {
  std::array<uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  EXPECT_EQ(LoadLittleEndian<uint16_t>(bytes, 4), 0x0605u);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(bytes, 1), 0x05040302u);
  EXPECT_EQ(LoadLittleEndian<uint8_t>(bytes, 5), 0x06u);
  const size_t outside[] = {5, 6, 7, std::numeric_limits<size_t>::max(),
                            std::numeric_limits<size_t>::max() - 2};
  for (size_t offset : outside) {
    EXPECT_FALSE(LoadLittleEndian<uint32_t>(bytes, offset)) << offset;
    EXPECT_FALSE(StoreLittleEndian<uint16_t>(bytes, offset, 0xFFFF)) << offset;
  }
  EXPECT_FALSE(LoadLittleEndian<uint64_t>(bytes, 0));
  EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));  // nothing written

  EXPECT_TRUE(StoreLittleEndian<uint32_t>(bytes, 2, 0xA1B2C3D4u));
  EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x01, 0x02, 0xD4, 0xC3, 0xB2, 0xA1}));
  std::array<uint8_t, 8> wide{};
  EXPECT_TRUE(StoreLittleEndian<uint64_t>(wide, 0, 0x0102030405060708ull));
  EXPECT_EQ(LoadLittleEndian<uint64_t>(wide, 0), 0x0102030405060708ull);
  EXPECT_EQ(wide[0], 0x08);
}

TEST(StampDigits, ParsesTheFirstFourteenDigitsOfARealDate) {
  const std::optional<OleDate> when = OleDate::FromLocal({2026, 12, 12, 7, 5, 9, 0});
  const struct {
    const char* text;
    std::optional<OleDate> expected;
  } cases[] = {
      {"20261212070509", when},         {"20261212070509 rest", when},
      {"2026121207050", std::nullopt},  {"2026121207050x", std::nullopt},
      {"-2026121207050", std::nullopt}, {"20260230070509", std::nullopt},
      {"20261212250509", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStampDigits(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace dravenly::platform
