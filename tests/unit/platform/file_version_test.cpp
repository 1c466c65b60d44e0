#include "platform/file_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/known_folders.h"
#include "temp_home.h"

namespace dravenly::platform {
namespace {

TEST(FileVersion, OurBinariesCarryTheProjectVersion) {
  const auto version = ReadFileVersion(ProgramFile());
  ASSERT_TRUE(version);
  EXPECT_EQ(FormatFileVersion(*version), "2.0.0.1");
}

TEST(FileVersion, FilesWithoutTheNoteHaveNone) {
  testing::TempHome home;
  const std::string own = testing::ReadFile(ProgramFile());
  const std::string cases[] = {
      "",                        // empty
      "not an ELF file at all",  // text
      own.substr(0, 100),        // header only: its tables point past the end
  };
  for (const std::string& contents : cases) {
    const std::string path = home.root() + "/candidate";
    testing::WriteFile(path, contents);
    EXPECT_FALSE(ReadFileVersion(path)) << contents.size() << " bytes";
  }
  EXPECT_FALSE(ReadFileVersion(home.root() + "/missing"));
  EXPECT_FALSE(ReadFileVersion("/bin/true"));  // has notes, but not ours
  // Skype's path comes from the registry: a FIFO there must not hang the
  // start-up in open(), nor a device feed it forever.
  const std::string fifo = home.root() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadFileVersion(fifo));
  EXPECT_FALSE(ReadFileVersion("/dev/zero"));
  EXPECT_FALSE(ReadFileVersion(home.root()));
}

}  // namespace
}  // namespace dravenly::platform
