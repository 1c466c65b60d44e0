// What the recorder's chain writes, opened by independent tools (ffprobe and
// ffmpeg, installed by the bootstrap; skipped where they are missing).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "audio/audio_convertor.h"
#include "audio/riff_file.h"
#include "signals.h"
#include "temp_home.h"

namespace dravenly {
namespace {

// Returns all that the command writes to standard output, read in 4096-byte blocks until fread
// returns 0. If popen fails, the result is empty.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

TEST(Mp3File, IndependentDecodersReadWhatTheRecorderWrites) {
  // `command -v` prints a path for each tool it finds, so output that is empty means neither tool
  // was found.
  if (Output("command -v ffprobe ffmpeg").empty()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  testing::TempHome home;
  const std::string path = home.root() + "/Recorded Call.mp3";
  constexpr double kSeconds = 2.0;
  {
    // The scope closes the writer and the stream before ffprobe reads the file.
    std::ofstream file(path, std::ios::binary);
    // The writer records this MP3 format, and the convertor is set to produce it from 48 kHz
    // 16-bit mono PCM.
    const TdeWaveFormat mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
    TdeRIFFAudioWriter writer(file, mp3);
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1)));
    convertor.SetFormatOut(mp3);
    // The writer takes the convertor's output as its source; the convertor opens only after this
    // wiring.
    writer.SetAudioSource(&convertor.Output());
    convertor.Open();
    const auto input = testing::SineBytes(1000, 48000, kSeconds);
    // 2 s at 48 kHz is 192000 bytes: 50 blocks of 3838 bytes and a last one of 100 bytes, which
    // std::min trims.
    for (size_t at = 0; at < input.size(); at += 3838)  // blocks of 1919 samples, as odd as they come
      convertor.Convert(input.data() + at, std::min<size_t>(3838, input.size() - at));
    convertor.Close();
  }
  // ffprobe prints one key=value line per entry, which the finds below match.
  const std::string probe = Output(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
      "-show_entries format=duration -of default=nw=1 '" +
      path + "'");
  EXPECT_NE(probe.find("codec_name=mp3\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=24000\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1\n"), std::string::npos) << probe;
  const size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  // Adding 9 skips "duration=".
  const double duration = std::stod(probe.substr(at + 9));
  // The encoder's own delay (1105 samples) comes first; past that, within a frame.
  constexpr double kFrame = 576.0 / 24000, kDelay = 1105.0 / 24000;
  EXPECT_GE(duration, kSeconds);
  EXPECT_LE(duration, kSeconds + kDelay + kFrame);

  const std::string raw = home.root() + "/decoded.raw";
  // Decodes back to raw 16-bit mono at the file's own 24 kHz rate.
  Output("ffmpeg -v error -y -i '" + path + "' -f s16le -ac 1 -ar 24000 '" + raw + "'");
  const std::string bytes = testing::ReadFile(raw);
  const auto samples = testing::Samples(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // 2 s at 24 kHz is 48000 samples; the bound leaves room for edges without letting a truncated
  // file pass.
  ASSERT_GT(samples.size(), 40000u);
  EXPECT_NEAR(testing::MeasuredFrequency(samples, 24000), 1000.0, 1.0);
  // The expected RMS is that of a sine at half of full scale, about 11585, with a wide margin for
  // lossy coding.
  EXPECT_NEAR(testing::Rms(samples), 0.5 * 32767 / std::sqrt(2.0), 800.0);
}

}  // namespace
}  // namespace dravenly
