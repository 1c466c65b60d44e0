/*
 * Tests the RIFF/WAVE writer and reader, using in-memory streams and real files. The cases cover
 * the writer's header fields and pad byte, a writer killed part way through, chunk layouts the
 * reader must accept, and files it must refuse. Helpers build little-endian lengths, chunks and
 * whole RIFF files by hand, so each byte of a case can be seen in the test. The writer's output is
 * checked byte by byte and also by reading it back through the reader.
 */
#include "audio/riff_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "audio/acm_errors.h"
#include "temp_home.h"

namespace dravenly {
namespace {

// Encodes value as four bytes, least significant first, which is how RIFF lengths are stored;
// Le32(30) gives the bytes 30, 0, 0, 0.
std::string Le32(uint32_t value) {
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 24)};
}

std::string Chunk(const std::string& id, const std::string& body) {
  // A chunk is its four-character id, then its body length, then the body. No pad byte is added
  // after an odd body, so cases that need one append it themselves.
  return id + Le32(static_cast<uint32_t>(body.size())) + body;
}

// A 16-byte fmt body, so its chunk declares a length of 16, the same as the fmt chunk the writer
// emits for PCM.
std::string PcmFmt() {
  return std::string("\x01\x00\x01\x00", 4) + Le32(8000) + Le32(16000) + std::string("\x02\x00\x10\x00", 4);
}

std::string Riff(const std::string& chunks) {
  // The RIFF length counts the WAVE tag and every chunk, but not the first eight bytes. For a
  // 24-byte fmt chunk and a 12-byte data chunk it is 4 + 36 = 40.
  return "RIFF" + Le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(RiffFile, WritesTheHeaderTheRecorderWrites) {
  std::stringstream stream;
  {
    const auto mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
    TdeRIFFAudioWriter writer(stream, mp3);
    TdeAudioSubject source;  // as the end of a chain
    writer.SetAudioSource(&source);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    // Bytes written directly and bytes emitted by the source both land in the one data chunk: 3 +
    // 2 = 5 bytes.
    writer.Write(data, 3);
    source.Emit(mp3, data + 3, 2);
    const auto pcm = TdeWaveFormat::FromInfo(platform::PcmFormat(24000, 16, 1));
    // Emitting a different format through the source throws, and the data chunk stays at 5 bytes.
    EXPECT_THROW(source.Emit(pcm, data, 2), EACMAudioStreamError);  // not the file's format
  }
  const std::string file = stream.str();
  // 12-byte RIFF header, 8-byte fmt chunk header, 30 format bytes, 8-byte data header, 5 data
  // bytes, and one pad byte because the data length is odd.
  ASSERT_EQ(file.size(), 20u + 30 + 8 + 5 + 1);  // odd data: a pad byte
  EXPECT_EQ(file.back(), '\0');
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  // The RIFF length must equal the final file size less 8 once the writer has gone out of scope.
  EXPECT_EQ(file.substr(4, 4), Le32(static_cast<uint32_t>(file.size() - 8)));
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(file.substr(16, 4), Le32(30));
  EXPECT_EQ(file.substr(20, 2), std::string("\x55\x00", 2));
  EXPECT_EQ(file.substr(50, 4), "data");
  EXPECT_EQ(file.substr(54, 4), Le32(5));

  std::stringstream pcm;
  { TdeRIFFAudioWriter writer(pcm, TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1))); }
  EXPECT_EQ(pcm.str(), "");  // no data, no file
  {
    TdeRIFFAudioWriter writer(pcm, TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1)));
    const uint8_t sample[2] = {};
    writer.Write(sample, 2);
  }
  // For PCM the fmt body is 16 bytes, against 30 for the MP3 format above.
  EXPECT_EQ(pcm.str().substr(16, 4), Le32(16));
  std::stringstream again(pcm.str());
  const TRiffReader reader(again);
  EXPECT_EQ(reader.format().SamplesPerSec(), 8000u);
  EXPECT_EQ(reader.data_length(), 2u);
  // 44 = 12-byte RIFF header + 8 + 16 for the fmt chunk + 8-byte data header; the first sample
  // starts here.
  EXPECT_EQ(reader.data_position(), std::streampos(44));
}

// A recorder killed mid-call: what reached the file before the last second
// is there, and the header says so (a reader stops at the data length); one
// killed within its first second keeps its first block.
TEST(RiffFile, AWriterKilledMidWayLeavesAPlayableFile) {
  testing::TempHome home;
  constexpr uint32_t kBytesPerSecond = 16000;  // 8 kHz, 16-bit mono
  constexpr uint32_t kBlock = kBytesPerSecond / 10;
  struct Case {
    int blocks;
    uint32_t least_length;
  };
  // 33 blocks are 3.3 s of audio, and the header must cover at least the first 3 s. 3 blocks stay
  // within the first second, yet the first block must still be counted.
  for (const Case c : {Case{33, 3 * kBytesPerSecond}, Case{3, kBlock}}) {
    SCOPED_TRACE(c.blocks);
    const std::string path = home.root() + "/killed" + std::to_string(c.blocks) + ".wav";
    // The child kills itself with SIGKILL, so no destructor runs; the file holds only what the
    // writes themselves left there.
    const pid_t writer = fork();
    if (writer == 0) {
      std::ofstream file(path, std::ios::binary);
      TdeRIFFAudioWriter riff(file, TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1)));
      const std::vector<uint8_t> block(kBlock, 0x11);
      for (int i = 0; i < c.blocks; ++i) riff.Write(block.data(), block.size());
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // The child must have died by the signal rather than exiting, or the case would not test a
    // kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::ifstream file(path, std::ios::binary);
    const TRiffReader reader(file);
    EXPECT_GE(reader.data_length(), c.least_length);
    // The header must never claim more data than was written.
    EXPECT_LE(reader.data_length(), c.blocks * kBlock);
    file.seekg(0, std::ios::end);
    // The bytes the header claims must really follow the 44-byte header.
    EXPECT_GE(static_cast<uint64_t>(file.tellg()), 44u + reader.data_length()) << "the data is in the file";
    file.seekg(4);
    char riff_length[4];
    file.read(riff_length, 4);
    // 36 is the number of header bytes after the first eight when the fmt chunk is 16 bytes, so
    // the RIFF length must match the data length.
    EXPECT_EQ(std::string(riff_length, 4), Le32(36 + reader.data_length()));
  }
}

TEST(RiffFile, ReadsWhatOthersWrite) {
  struct Case {
    const char* what;
    std::string file;
    uint32_t data_length;
  };
  // Each case departs from the writer's own layout: a chunk id in upper case, an extra LIST chunk,
  // data ahead of fmt, and a one-byte chunk followed by its pad byte, which the reader must step
  // over to find the next chunk.
  const Case cases[] = {
      {"upper-case FMT", Riff(Chunk("FMT ", PcmFmt()) + Chunk("data", "abcd")), 4},
      {"LIST before fmt",
       Riff(Chunk("LIST", std::string("INFOISFT\x04\x00\x00\x00sox\x00", 16)) + Chunk("fmt ", PcmFmt()) +
            Chunk("data", "ab")),
       2},
      {"data before fmt", Riff(Chunk("data", "abcdef") + Chunk("fmt ", PcmFmt())), 6},
      {"odd chunk padded",
       Riff(Chunk("junk", "x") + std::string(1, '\0') + Chunk("fmt ", PcmFmt()) + Chunk("DATA", "ab")), 2},
  };
  for (const Case& c : cases) {
    std::stringstream stream(c.file);
    const TRiffReader reader(stream);
    EXPECT_EQ(reader.data_length(), c.data_length) << c.what;
    EXPECT_EQ(reader.format().BitsPerSample(), 16) << c.what;
  }
}

TEST(RiffFile, RefusesWhatIsNotAWaveFile) {
  const std::string good = Riff(Chunk("fmt ", PcmFmt()) + Chunk("data", "abcd"));
  // Each file must fail with the one message: empty input, another RIFF tag, a RIFF length of
  // zero, a form other than WAVE, an oversized fmt chunk, a missing data or fmt chunk, or a file
  // cut inside the format.
  const std::string cases[] = {
      "",
      "RIFX" + good.substr(4),
      "RIFF" + Le32(0) + good.substr(8),
      good.substr(0, 8) + "AVI " + good.substr(12),
      Riff(Chunk("fmt ", PcmFmt() + std::string(114, '\0')) + Chunk("data", "ab")),  // 130 bytes
      Riff(Chunk("fmt ", PcmFmt())),                                                 // no data chunk
      good.substr(0, 30),                                                            // cut in the format
      Riff(Chunk("data", "ab")),                                                     // no format
  };
  for (const std::string& file : cases) {
    std::stringstream stream(file);
    try {
      TRiffReader reader(stream);
      // Reaching this line means the constructor accepted a file it should have refused.
      ADD_FAILURE() << "read " << file.size() << " bytes";
    } catch (const EACMAudioReadError& error) {
      EXPECT_STREQ(error.what(), "Invalid file format.");
    }
  }
}

}  // namespace
}  // namespace dravenly
