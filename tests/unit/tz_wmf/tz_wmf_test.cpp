/*
 * Integration tests that load the tz_wmf plugin with dlopen and drive it through its C functions.
 * They cover recording sine PCM into WMA files, reading files back through a posted callback, the
 * two-call string protocol, per-thread error texts and the initialize and finalize lifecycle. The
 * fixture binds and initializes the library in SetUp, then finalizes and unloads it in TearDown.
 * Results are checked with the external ffprobe and ffmpeg tools, whose decoded samples feed
 * frequency, RMS and single-bin amplitude checks. One test forks and kills a recording process and
 * then checks the on-disk ASF header by its byte offsets.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "asf_header.h"
#include "plugin_api.h"
#include "program_run.h"
#include "signals.h"
#include "temp_home.h"

namespace {

using dravenly::testing::MeasuredFrequency;
using dravenly::testing::Rms;
using dravenly::testing::RunCommand;
using dravenly::testing::Samples;
using dravenly::testing::SineBytes;
using dravenly::testing::TempHome;
using tz_wmf_test::PluginApi;

// The recorded tone; the measured pitch after encoding and decoding must land within 5 Hz of it.
constexpr double kSineHz = 1000;

// Widens each byte to one char16_t, which converts only ASCII text correctly; the plugin's strings
// are UTF-16.
std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// The defaults 0 and -1 stay when ffprobe does not report a key, so an unreadable file fails the
// comparisons instead of matching by chance.
struct Probe {
  std::string codec;
  int sample_rate = 0;
  int channels = 0;
  double duration = -1;
};

// Runs ffprobe with one key=value pair per line and keeps only the four known keys. A duration of
// N/A leaves -1, which no duration check accepts.
Probe ProbeFile(const std::string& path) {
  const auto run = RunCommand(
      "ffprobe -v error -show_entries format=duration:stream=codec_name,sample_rate,channels "
      "-of default=noprint_wrappers=1 '" +
      path + "'");
  Probe probe;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") probe.codec = value;
    if (key == "sample_rate") probe.sample_rate = std::atoi(value.c_str());
    if (key == "channels") probe.channels = std::atoi(value.c_str());
    if (key == "duration" && value != "N/A") probe.duration = std::atof(value.c_str());
  }
  return probe;
}

// The file decoded by ffmpeg, mono at `rate` (or one channel that `filter` picks).
std::vector<int16_t> DecodeWithFfmpeg(const std::string& path, int rate,
                                      const std::string& filter = "-ac 1") {
  // The raw output sits next to the input, and -y lets a later decode of the same file overwrite
  // it.
  const std::string raw = path + ".raw";
  const auto run = RunCommand("ffmpeg -v error -y -i '" + path + "' " + filter + " -f s16le -ar " +
                              std::to_string(rate) + " '" + raw + "'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string bytes = dravenly::testing::ReadFile(raw);
  // s16le is two bytes per sample, so there is one int16 per decoded sample: mono unless the
  // filter keeps more channels.
  return Samples(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Reads the 8 bytes at `at` as little-endian by shifting in from the highest byte down. For
// example, bytes 01 02 followed by six zeros give 0x0201 = 513. bytes.at throws if the file ends
// before at + 8.
uint64_t LittleEndian(const std::string& bytes, uint64_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

// The header agrees with itself and with the file, as strict readers
// (which, unlike FFmpeg, do not read past what the header announces) need.
void ExpectConsistentAsfHeader(const std::string& path) {
  // Only the first kAsfHeaderSearchBytes are searched for the header objects.
  const std::string bytes = dravenly::testing::ReadFile(path);
  const auto layout = tz_wmf::FindAsfHeaderLayout(std::span(
      reinterpret_cast<const uint8_t*>(bytes.data()), std::min(bytes.size(), tz_wmf::kAsfHeaderSearchBytes)));
  ASSERT_TRUE(layout);
  const uint64_t fp = layout->file_properties, data = layout->data_object;
  // File Properties fields: file size at +40, data packet count at +56, play duration at +64 and
  // send duration at +72. The Data object holds its size at +16 and its packet count at +40.
  const uint64_t file_size = LittleEndian(bytes, fp + 40), packets = LittleEndian(bytes, fp + 56);
  EXPECT_EQ(LittleEndian(bytes, data + 40), packets);
  EXPECT_EQ(data + LittleEndian(bytes, data + 16), file_size);
  // Packets have one fixed size, so the last one ends exactly at the file size. For example, a
  // first packet at 5000 plus 100 packets of 3000 bytes gives 305000.
  EXPECT_EQ(layout->first_packet + packets * layout->packet_size, file_size);
  // The file may run past the announced size but must not fall short of it.
  EXPECT_LE(file_size, bytes.size());
  // Durations are in 100 ns units, hence preroll in ms times 10,000; the play duration must exceed
  // the send duration by exactly the preroll.
  EXPECT_EQ(LittleEndian(bytes, fp + 64) - layout->preroll_ms * 10'000, LittleEndian(bytes, fp + 72));
}

class TzWmfTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the test before its body runs, so no test calls an unbound function.
  void SetUp() override {
    ASSERT_TRUE(api_.Load(TZ_WMF_LIBRARY)) << dlerror();
    ASSERT_EQ(api_.WMF_Initialize(), WMF_OK);
  }
  void TearDown() override {
    // WMF_Finalize is null if Load failed, and a test that already finalized nulls it so TearDown
    // does not finalize twice.
    if (api_.WMF_Finalize) api_.WMF_Finalize();
    api_.Unload();
  }

  // Gets the profile XML for a catalogue format name under the single codec, using the
  // length-then-buffer protocol, and narrows it to ASCII.
  std::string ProfileFor(const std::string& format) {
    const std::u16string codec = u"Windows Media Audio 2", name = U16(format);
    int32_t length = 0;
    EXPECT_EQ(api_.WMF_CodecAndFormatToProfileXML(codec.c_str(), name.c_str(), nullptr, &length), WMF_OK);
    std::u16string xml(static_cast<size_t>(length) + 1, u'\0');
    ++length;
    EXPECT_EQ(api_.WMF_CodecAndFormatToProfileXML(codec.c_str(), name.c_str(), xml.data(), &length), WMF_OK);
    xml.resize(static_cast<size_t>(length));
    return std::string(xml.begin(), xml.end());
  }

  // Records `seconds` of the sine in 20 ms chunks, as the sound channel hands them over.
  void Feed(double seconds) {
    const auto bytes = SineBytes(kSineHz, 48000, seconds);
    // 960 16-bit mono samples are 20 ms at 48 kHz. The last chunk may be shorter, and
    // WMF_ProcessSample takes the size in bytes.
    constexpr size_t kChunkBytes = 960 * 2;
    for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
      const size_t n = std::min(kChunkBytes, bytes.size() - at);
      ASSERT_EQ(api_.WMF_ProcessSample(static_cast<int32_t>(n), reinterpret_cast<const int16_t*>(&bytes[at])),
                WMF_OK)
          << api_.LastError();
    }
  }

  // Start, feed and stop in that order; with seconds 0 nothing is fed between start and stop.
  void Record(const std::string& format, const std::string& path, double seconds) {
    const std::u16string xml = U16(ProfileFor(format)), file = U16(path);
    ASSERT_EQ(api_.WMF_StartRecording(xml.c_str(), file.c_str()), WMF_OK) << api_.LastError();
    Feed(seconds);
    ASSERT_EQ(api_.WMF_StopRecording(), WMF_OK) << api_.LastError();
  }

  TempHome home_;
  PluginApi api_;
};

struct FormatCase {
  const char* label;
  const char* name;
  int rate;
  int channels;
};

// Each instance records with a catalogue format name and expects ffprobe to report that format's
// rate and channel count.
class TzWmfFormatTest : public TzWmfTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TzWmfFormatTest, SineRecordingOpensInFfprobeWithItsFormatDurationAndPitch) {
  const FormatCase& format = GetParam();
  const std::string path = home_.root() + "/call.wma";
  Record(format.name, path, 3.0);

  const Probe probe = ProbeFile(path);
  EXPECT_EQ(probe.codec, "wmav2");
  EXPECT_EQ(probe.sample_rate, format.rate);
  EXPECT_EQ(probe.channels, format.channels);
  EXPECT_NEAR(probe.duration, 3.0, 0.1);
  // Decoding at the format's own rate avoids resampling, so sample count over rate is the length:
  // 3 s at 22050 Hz is about 66150 samples.
  const auto decoded = DecodeWithFfmpeg(path, format.rate);
  EXPECT_NEAR(decoded.size() / static_cast<double>(format.rate), 3.0, 0.1);
  EXPECT_NEAR(MeasuredFrequency(decoded, format.rate), kSineHz, 5);
  // The level of the call on every channel, as in any other format (a sine
  // at half of full scale).
  const auto channel =
      DecodeWithFfmpeg(path, format.rate, "-af 'pan=mono|c0=c" + std::to_string(format.channels - 1) + "'");
  // A sine at half of full scale has an RMS of 0.5 × 32767 / √2 ≈ 11585, and the allowed deviation
  // is about 983.
  EXPECT_NEAR(Rms(channel), 0.5 * 32767 / std::sqrt(2.0), 0.03 * 32767);
}

// The lambda names each instance after its label, so failures read as Mono22k or Stereo48k.
INSTANTIATE_TEST_SUITE_P(Catalogue, TzWmfFormatTest,
                         ::testing::Values(FormatCase{"Mono22k", "32 kbps, 22 kHz, mono CBR", 22050, 1},
                                           FormatCase{"Stereo48k", "128 kbps, 48 kHz, stereo CBR", 48000, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

// The amplitude of the `hz` tone in `samples` at `rate` (one Fourier bin).
double ToneAmplitude(const std::vector<int16_t>& samples, double hz, int rate) {
  // Correlates the samples with a cosine and a sine at hz and scales by 2/N. Over whole cycles
  // this gives a tone's peak amplitude, and near zero for other tones; empty input returns 0
  // instead of dividing by zero.
  double re = 0, im = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    re += samples[i] * std::cos(2 * M_PI * hz * i / rate);
    im += samples[i] * std::sin(2 * M_PI * hz * i / rate);
  }
  return samples.empty() ? 0 : 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

// The sides in stereo, from every catalogue format: the stereo form of a
// mono one (same rate), a stereo one as it is; each side on its own channel.
TEST_F(TzWmfTest, TheSidesInStereoKeepEachSideOnItsChannel) {
  // Interleaves two 48 kHz streams: 440 Hz on the left and 1000 Hz at half level on the right. A
  // swap or a mixdown then shows in the per-channel amplitudes.
  const auto left = Samples(SineBytes(440, 48000, 2.0)), right = Samples(SineBytes(1000, 48000, 2.0));
  std::vector<int16_t> frames;
  for (size_t i = 0; i < left.size(); ++i) {
    frames.push_back(left[i]);
    frames.push_back(static_cast<int16_t>(right[i] / 2));
  }
  // Three mono formats, which the sides recording must turn into stereo at their own rate, and one
  // stereo format.
  for (const char* format : {"32 kbps, 22 kHz, mono CBR", "48 kbps, 44 kHz, mono CBR",
                             "64 kbps, 48 kHz, mono CBR", "96 kbps, 44 kHz, stereo CBR"}) {
    SCOPED_TRACE(format);
    const std::string path = home_.root() + "/sides.wma";
    const std::u16string xml = U16(ProfileFor(format)), file = U16(path);
    ASSERT_EQ(api_.WMF_StartRecordingSides(xml.c_str(), file.c_str()), WMF_OK) << api_.LastError();
    // 1920 values are 960 stereo frames, 20 ms at 48 kHz, passed as 3840 bytes. 2 s of frames is
    // 192000 values, exactly 100 chunks.
    for (size_t at = 0; at < frames.size(); at += 1920)
      ASSERT_EQ(api_.WMF_ProcessSample(1920 * 2, &frames[at]), WMF_OK) << api_.LastError();
    ASSERT_EQ(api_.WMF_StopRecording(), WMF_OK) << api_.LastError();
    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.channels, 2);
    EXPECT_NEAR(probe.duration, 2.0, 0.1);
    // The rate comes from ffprobe so each file is decoded at its own rate, without resampling.
    const int rate = probe.sample_rate;
    const auto l = DecodeWithFfmpeg(path, rate, "-af 'pan=mono|c0=c0'");
    const auto r = DecodeWithFfmpeg(path, rate, "-af 'pan=mono|c0=c1'");
    const double level = 0.5 * 32767;  // SineBytes' level
    EXPECT_NEAR(ToneAmplitude(l, 440, rate), level, 0.1 * level);
    // The other side's tone may leak into a channel at no more than 2% of the left level.
    EXPECT_LT(ToneAmplitude(l, 1000, rate), 0.02 * level);
    EXPECT_NEAR(ToneAmplitude(r, 1000, rate), level / 2, 0.1 * level / 2);
    EXPECT_LT(ToneAmplitude(r, 440, rate), 0.02 * level);
  }
}

TEST_F(TzWmfTest, RecordingWithoutAudioLeavesAnEmptyFile) {
  const std::string path = home_.root() + "/silent.wma";
  // A file already at the path shows that starting a recording replaces it even when no audio
  // follows.
  dravenly::testing::WriteFile(path, "an older recording of that name");
  Record("48 kbps, 44 kHz, mono CBR", path, 0);
  EXPECT_TRUE(std::ifstream(path).good());
  // With no samples the file ends up empty instead of holding a header for zero packets.
  EXPECT_EQ(dravenly::testing::ReadFile(path), "");
}

TEST_F(TzWmfTest, EveryCatalogueFormatHasAProfileTheEncoderTakes) {
  const std::u16string codec = u"Windows Media Audio 2";
  // There is exactly one codec with at least ten formats. Each format's name is fetched in two
  // calls, and its profile must be accepted for PCM conversion.
  ASSERT_EQ(api_.WMF_GetCodecCount(), 1);
  const int32_t count = api_.WMF_GetFormatCount(codec.c_str());
  ASSERT_GE(count, 10);
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    ASSERT_EQ(api_.WMF_GetFormat(codec.c_str(), i, nullptr, &length), WMF_OK);
    std::u16string name(static_cast<size_t>(length) + 1, u'\0');
    ++length;
    ASSERT_EQ(api_.WMF_GetFormat(codec.c_str(), i, name.data(), &length), WMF_OK);
    name.resize(static_cast<size_t>(length));
    const std::u16string xml = U16(ProfileFor(std::string(name.begin(), name.end())));
    int32_t can = -1;
    EXPECT_EQ(api_.WMF_CanConvertPCMUsingProfileXml(xml.c_str(), &can), WMF_OK);
    EXPECT_EQ(can, 1) << std::string(name.begin(), name.end());
  }
  // An unknown codec name reports zero formats.
  EXPECT_EQ(api_.WMF_GetFormatCount(u"MP3"), 0);
}

// Each string function, called as the program does: length first, then a
// buffer one short, then the right one.
TEST_F(TzWmfTest, StringsComeInTwoCallsAndATooSmallBufferFails) {
  const std::u16string codec = u"Windows Media Audio 2";
  // Each entry wraps one string function behind the same buffer and length parameters, so one loop
  // checks all four.
  const std::vector<std::pair<const char*, std::function<int32_t(char16_t*, int32_t*)>>> calls = {
      {"GetCodec", [&](char16_t* b, int32_t* n) { return api_.WMF_GetCodec(0, b, n); }},
      {"GetFormat", [&](char16_t* b, int32_t* n) { return api_.WMF_GetFormat(codec.c_str(), 3, b, n); }},
      {"GetDefaultFormatForCodec",
       [&](char16_t* b, int32_t* n) { return api_.WMF_GetDefaultFormatForCodec(codec.c_str(), b, n); }},
      {"CodecAndFormatToProfileXML",
       [&](char16_t* b, int32_t* n) {
         return api_.WMF_CodecAndFormatToProfileXML(codec.c_str(), u"64 kbps, 44 kHz, stereo CBR", b, n);
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    int32_t length = 0;
    ASSERT_EQ(call(nullptr, &length), WMF_OK);
    ASSERT_GT(length, 0);
    const int32_t needed = length;
    // The '#' fill shows which slots the plugin wrote.
    std::u16string buffer(static_cast<size_t>(needed) + 1, u'#');
    length = needed;  // room for the text but not its terminator
    // A buffer one short fails but keeps length at the needed count and writes a terminator at
    // [0], so a caller that prints it sees empty text.
    EXPECT_EQ(call(buffer.data(), &length), WMF_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, needed);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_NE(api_.LastError().find("too small"), std::string::npos);
    length = needed + 1;
    EXPECT_EQ(call(buffer.data(), &length), WMF_OK);
    // On success, length is the text length without the terminator, the terminator follows
    // directly, and no earlier NUL cuts the text short.
    EXPECT_EQ(length, needed);
    EXPECT_EQ(buffer[static_cast<size_t>(needed)], u'\0');
    EXPECT_EQ(std::char_traits<char16_t>::length(buffer.c_str()), static_cast<size_t>(needed));
  }
}

// The sound channel thread's failed write and a main-thread failure meanwhile
// (the options dialog asking about a codec): each thread reads its own text.
TEST_F(TzWmfTest, EachThreadReadsItsOwnLastFailure) {
  const std::u16string xml = U16(ProfileFor("48 kbps, 44 kHz, mono CBR")),
                       file = U16(home_.root() + "/call.wma");
  ASSERT_EQ(api_.WMF_StartRecording(xml.c_str(), file.c_str()), WMF_OK);
  // The threads take turns through step: the sound thread fails, then the main thread fails, then
  // the sound thread reads its text. With a shared error text it would read the main thread's
  // codec error.
  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;
  auto wait_for = [&](int wanted) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return step == wanted; });
  };
  auto go_to = [&](int next) {
    std::lock_guard lock(mutex);
    step = next;
    changed.notify_all();
  };
  std::string sound_thread_error;
  std::thread sound_thread([&] {
    const int16_t sample = 0;
    // One byte is half of a 16-bit sample, so the block is refused while the recording stays open.
    EXPECT_LT(api_.WMF_ProcessSample(1, &sample), 0);  // half a sample
    go_to(1);
    wait_for(2);
    sound_thread_error = api_.LastError();
  });
  wait_for(1);
  // Index 7 is past the single codec; even with a null buffer and a null length, the call leaves
  // an error text.
  EXPECT_LT(api_.WMF_GetCodec(7, nullptr, nullptr), 0);
  const std::string main_error = api_.LastError();
  go_to(2);
  sound_thread.join();
  EXPECT_EQ(sound_thread_error, "Invalid sample block");
  EXPECT_NE(main_error.find("No codec 7"), std::string::npos) << main_error;
  // The refused block did not end the recording, so stopping it still succeeds.
  EXPECT_EQ(api_.WMF_StopRecording(), WMF_OK);
}

TEST_F(TzWmfTest, DefaultSettingsReportAllThreeLengthsThenTheTexts) {
  int32_t xml_length = 0, codec_length = 0, format_length = 0;
  ASSERT_EQ(
      api_.WMF_GetDefaultSettings(nullptr, &xml_length, nullptr, &codec_length, nullptr, &format_length),
      WMF_OK);
  // Each buffer gets one slot past its reported length for the terminator, and that larger size is
  // passed in, as in the string test.
  std::u16string xml(xml_length + 1, 0), codec(codec_length + 1, 0), format(format_length + 1, 0);
  ++xml_length, ++codec_length, ++format_length;
  ASSERT_EQ(api_.WMF_GetDefaultSettings(xml.data(), &xml_length, codec.data(), &codec_length, format.data(),
                                        &format_length),
            WMF_OK);
  EXPECT_EQ(codec.substr(0, codec_length), u"Windows Media Audio 2");
  EXPECT_EQ(format.substr(0, format_length), u"48 kbps, 44 kHz, mono CBR");
  EXPECT_EQ(std::string(xml.begin(), xml.begin() + xml_length), ProfileFor("48 kbps, 44 kHz, mono CBR"));
}

TEST_F(TzWmfTest, RefusedProfilesAndBadCallsFailWithATextAndCreateNoFile) {
  const std::string path = home_.root() + "/refused.wma";
  const std::u16string file = U16(path);
  // Empty text, no attributes, a missing channels attribute, an unsupported 96000 rate, and 5000
  // characters, past the parser's length limit.
  const std::vector<std::u16string> profiles = {
      u"", u"<wmaprofile/>",
      u"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100\"/>",
      u"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"96000\" channels=\"1\"/>",
      std::u16string(5000, u'<')};
  for (const auto& profile : profiles) {
    int32_t can = -1;
    EXPECT_LT(api_.WMF_CanConvertPCMUsingProfileXml(profile.c_str(), &can), 0);
    // can is set to 0 even when the call fails, so a caller that ignores the result still reads
    // no.
    EXPECT_EQ(can, 0);
    EXPECT_LT(api_.WMF_StartRecording(profile.c_str(), file.c_str()), 0);
    EXPECT_NE(api_.LastError().find("Invalid profile XML"), std::string::npos);
  }
  // None of the refused starts may leave a file behind.
  EXPECT_FALSE(std::ifstream(path).good());
  // With no recording open, both feeding and stopping fail.
  EXPECT_LT(api_.WMF_ProcessSample(4, nullptr), 0);
  EXPECT_LT(api_.WMF_StopRecording(), 0);
  const std::u16string xml = U16(ProfileFor("64 kbps, 44 kHz, mono CBR")),
                       missing = u"/nonexistent/folder/x.wma";
  // A missing folder makes the create fail, and the error names the path.
  EXPECT_LT(api_.WMF_StartRecording(xml.c_str(), missing.c_str()), 0);
  EXPECT_NE(api_.LastError().find("Cannot create /nonexistent/folder/x.wma"), std::string::npos);
}

// What the reader thread delivers, handled as the program's window would.
struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> bytes;
  int blocks = 0;
  bool finished = false;
  // Starts at 99 so a finished message with code 0 shows up as a change.
  uintptr_t finished_code = 99;
  uintptr_t window = 0;
};
// Deliver is a plain function pointer with no context, so it reaches the test's record through
// this global; each reading test sets it first and clears it at the end.
Delivered* g_delivered = nullptr;

// Called from the reader thread with the window value given to WMF_StartReadingFile. For SAMPLES,
// lparam points at the bytes and wparam holds their count; for FINISHED, wparam holds the code.
// Every call updates the record under the mutex and wakes waiters.
intptr_t Deliver(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard lock(g_delivered->mutex);
  g_delivered->window = window;
  if (message == WMF_MSG_SAMPLES) {
    const auto* data = reinterpret_cast<const uint8_t*>(lparam);
    g_delivered->bytes.insert(g_delivered->bytes.end(), data, data + wparam);
    ++g_delivered->blocks;
  } else if (message == WMF_MSG_FINISHED) {
    g_delivered->finished = true;
    g_delivered->finished_code = wparam;
  }
  g_delivered->changed.notify_all();
  return 1;
}

TEST_F(TzWmfTest, ReadingDeliversTheDevicesFormatAndKnowsTheDuration) {
  const std::string path = home_.root() + "/play.wma";
  Record("64 kbps, 44 kHz, mono CBR", path, 2.0);
  Delivered delivered;
  g_delivered = &delivered;
  // Asks for 48 kHz, 2 channels and 16 bits, so the 44 kHz mono file must come back resampled,
  // with the mono signal on both channels.
  ASSERT_EQ(api_.WMF_SetReadFilePostFunction(&Deliver, 48000, 2, 16), WMF_OK);
  const std::u16string file = U16(path);
  ASSERT_EQ(api_.WMF_StartReadingFile(file.c_str(), 4242), WMF_OK) << api_.LastError();
  // The duration is known right after start, before any block arrives.
  EXPECT_NEAR(api_.WMF_GetReadFilePlaybackDurationSecs(), 2.0, 0.1);
  {
    std::unique_lock lock(delivered.mutex);
    ASSERT_TRUE(
        delivered.changed.wait_for(lock, std::chrono::seconds(20), [&] { return delivered.finished; }));
  }
  EXPECT_EQ(delivered.finished_code, 0u);
  EXPECT_EQ(delivered.window, 4242u);
  EXPECT_GT(delivered.blocks, 10);
  // Four bytes per frame for two 16-bit channels, so 2 s is about 384000 bytes.
  ASSERT_EQ(delivered.bytes.size() % 4, 0u);
  const double seconds = delivered.bytes.size() / 4 / 48000.0;
  EXPECT_NEAR(seconds, 2.0, 0.1);
  // Splits the interleaved frames; the mono source must give identical sides.
  std::vector<int16_t> left(delivered.bytes.size() / 4), right(left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    std::memcpy(&left[i], &delivered.bytes[4 * i], 2);
    std::memcpy(&right[i], &delivered.bytes[4 * i + 2], 2);
  }
  EXPECT_NEAR(MeasuredFrequency(left, 48000), kSineHz, 5);
  EXPECT_EQ(left, right);
  EXPECT_EQ(api_.WMF_StopReadingFile(), WMF_OK);
  g_delivered = nullptr;
}

TEST_F(TzWmfTest, StoppedReadingDeliversNothingMoreAndNoEnd) {
  const std::string path = home_.root() + "/long.wma";
  // 8 s of audio. Delivery is paced to real time, so stopping after the first block leaves most of
  // the file undelivered.
  Record("32 kbps, 22 kHz, mono CBR", path, 8.0);
  Delivered delivered;
  g_delivered = &delivered;
  ASSERT_EQ(api_.WMF_SetReadFilePostFunction(&Deliver, 44100, 1, 16), WMF_OK);
  const std::u16string file = U16(path);
  ASSERT_EQ(api_.WMF_StartReadingFile(file.c_str(), 7), WMF_OK) << api_.LastError();
  int blocks_at_stop = 0;
  {
    std::unique_lock lock(delivered.mutex);
    ASSERT_TRUE(
        delivered.changed.wait_for(lock, std::chrono::seconds(20), [&] { return delivered.blocks > 0; }));
  }
  ASSERT_EQ(api_.WMF_StopReadingFile(), WMF_OK);
  {
    std::lock_guard lock(delivered.mutex);
    blocks_at_stop = delivered.blocks;
  }
  // After this returns, no block can arrive, so the count read below is final; nulling the pointer
  // keeps TearDown from finalizing again.
  api_.WMF_Finalize();  // waits for the reader thread to end
  api_.WMF_Finalize = nullptr;
  // Paced to real time: nowhere near the 64 blocks of the whole file.
  EXPECT_LE(delivered.blocks, blocks_at_stop + 1);
  EXPECT_LT(delivered.blocks, 40);
  EXPECT_FALSE(delivered.finished);
  g_delivered = nullptr;
}

TEST_F(TzWmfTest, ReadingRefusesWhatIsNotWindowsMedia) {
  Delivered delivered;
  g_delivered = &delivered;
  const std::string path = home_.root() + "/not.wma";
  dravenly::testing::WriteFile(path, "RIFF....WAVEfmt garbage");
  const std::u16string file = U16(path);
  // Starting before a post function is set fails.
  EXPECT_LT(api_.WMF_StartReadingFile(file.c_str(), 1), 0);  // no post function yet
  ASSERT_EQ(api_.WMF_SetReadFilePostFunction(&Deliver, 48000, 2, 16), WMF_OK);
  EXPECT_LT(api_.WMF_StartReadingFile(file.c_str(), 1), 0);
  EXPECT_FALSE(api_.LastError().empty());
  // A format with zero channels is refused.
  EXPECT_LT(api_.WMF_SetReadFilePostFunction(&Deliver, 48000, 0, 16), 0);
  EXPECT_EQ(delivered.blocks, 0);
  g_delivered = nullptr;
}

TEST_F(TzWmfTest, InitializeAfterFinalizeStartsAfreshAlsoAfterReloading) {
  const std::string path = home_.root() + "/again.wma";
  const std::u16string xml = U16(ProfileFor("48 kbps, 44 kHz, mono CBR")), file = U16(path);
  // Finalize finishes a recording left open.
  ASSERT_EQ(api_.WMF_StartRecording(xml.c_str(), file.c_str()), WMF_OK);
  Feed(1.0);
  // Finalize closes the open recording, so the file has its full duration and a later feed fails.
  api_.WMF_Finalize();
  EXPECT_NEAR(ProbeFile(path).duration, 1.0, 0.1);
  // u"x" is two bytes, one whole sample, so the failure comes from no recording being open, not
  // from the block size.
  EXPECT_LT(api_.WMF_ProcessSample(2, reinterpret_cast<const int16_t*>(u"x")), 0);
  // Initialize after finalize must work both in the same load and after an unload and reload,
  // twice over. The last Initialize leaves the state that TearDown finalizes.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(api_.WMF_Initialize(), WMF_OK);
    Record("48 kbps, 44 kHz, mono CBR", path, 0.5);
    EXPECT_NEAR(ProbeFile(path).duration, 0.5, 0.1);
    api_.WMF_Finalize();
    api_.Unload();
    ASSERT_TRUE(api_.Load(TZ_WMF_LIBRARY));
  }
  ASSERT_EQ(api_.WMF_Initialize(), WMF_OK);
}

// A recording killed mid-call: everything but the packet in progress stays,
// and the header says how long it is (without its rewrite ffprobe says N/A).
TEST_F(TzWmfTest, RecordingKilledMidCallOpensWithItsDuration) {
  const std::string path = home_.root() + "/killed.wma";
  const std::u16string xml = U16(ProfileFor("64 kbps, 44 kHz, mono CBR")), file = U16(path);
  // The child writes one byte into the pipe once all 6 s are fed. The parent kills it only after
  // that, so the plugin got the audio but never saw WMF_StopRecording.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // Distinct exit codes tell which step of the child failed, and _exit skips gtest's teardown in
    // the child.
    if (api_.WMF_StartRecording(xml.c_str(), file.c_str()) != WMF_OK) _exit(2);
    const auto bytes = SineBytes(kSineHz, 48000, 6.0);
    for (size_t at = 0; at < bytes.size(); at += 1920)
      if (api_.WMF_ProcessSample(1920, reinterpret_cast<const int16_t*>(&bytes[at])) != WMF_OK) _exit(3);
    if (write(ready[1], "k", 1) != 1) _exit(4);
    // The child waits for the kill instead of returning, so no orderly shutdown runs.
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // WIFSIGNALED confirms that SIGKILL ended the child and not one of its _exit codes.
  ASSERT_TRUE(WIFSIGNALED(status));

  ExpectConsistentAsfHeader(path);
  const Probe probe = ProbeFile(path);
  EXPECT_EQ(probe.codec, "wmav2");
  // Up to the packet in progress may be lost, so the duration may fall a little short of the 6 s
  // fed.
  EXPECT_GE(probe.duration, 5.0);
  EXPECT_LE(probe.duration, 6.05);
  const auto decoded = DecodeWithFfmpeg(path, 44100);
  // The decoded audio must cover the announced duration less 0.1 s, so the header claims no
  // packets the file lacks.
  EXPECT_GE(decoded.size() / 44100.0, probe.duration - 0.1);
  EXPECT_NEAR(MeasuredFrequency(decoded, 44100), kSineHz, 5);
}

}  // namespace
