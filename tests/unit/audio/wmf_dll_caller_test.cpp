/*
 * Tests for the binding to the WMF plugin library, each run in a temporary home whose documents
 * folder holds dravenly.log, which every test reads back for the binding's log lines.
 * LoadWmfDllFrom loads the library from a given folder and sets GWmfDllCaller, and UnloadWmfDll,
 * run in TearDown, clears it again. The plugin folders under WMF_TEST_PLUGINS hold builds of the
 * test plugin that lack a function, fail their initialisation or report lengths no text has. The
 * last test loads the real plugin, asks it for codecs and formats, records a file and checks it
 * with ffprobe.
 */
#include "audio/wmf_dll_caller.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/known_folders.h"
#include "program_run.h"
#include "temp_home.h"

namespace dravenly {
namespace {

using testing::ReadFile;

class WmfDllCallerTest : public ::testing::Test {
 protected:
  // Unloading after each test keeps a binding from one test out of the next, since GWmfDllCaller
  // is global.
  void TearDown() override { UnloadWmfDll(); }
  std::string LogText() { return ReadFile(home_.documents() + "/dravenly.log"); }
  testing::TempHome home_;
};

TEST_F(WmfDllCallerTest, AMissingLibraryIsLoggedAndLeavesNothingBound) {
  const std::string folder = home_.root() + "/empty/";
  // The folder holds no library, so loading fails before anything is bound and GWmfDllCaller stays
  // null.
  EXPECT_FALSE(LoadWmfDllFrom(folder));
  EXPECT_EQ(GWmfDllCaller, nullptr);
  EXPECT_NE(LogText().find("Cannot load " + folder + "tz_wmf.so: " + folder +
                           "tz_wmf.so: cannot open shared object"),
            std::string::npos)
      << LogText();
}

TEST_F(WmfDllCallerTest, AMissingFunctionIsLoggedAndTheOthersStayBound) {
  // The library in wmf_partial lacks WMF_GetFormat, yet loading still succeeds with the functions
  // it does export.
  ASSERT_TRUE(LoadWmfDllFrom(WMF_TEST_PLUGINS "wmf_partial/"));
  ASSERT_NE(GWmfDllCaller, nullptr);
  const std::string log = LogText();
  EXPECT_NE(log.find("Unable to get procedure address for \"WMF_GetFormat\" in WMF DLL: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("undefined symbol: WMF_GetFormat"), std::string::npos) << log;
  // The stand-in has only a few functions; each one it lacks is named.
  EXPECT_NE(log.find("Unable to get procedure address for \"WMF_StartRecording\""), std::string::npos);
  // WMF_GetCodec is exported, so it is not named among the missing ones.
  EXPECT_EQ(log.find("\"WMF_GetCodec\""), std::string::npos);
  EXPECT_EQ(GWmfDllCaller->GetCodec(0), "Test Codec");
  EXPECT_EQ(GWmfDllCaller->GetFormatCount("Test Codec"), 1);
  // An unbound function answers with an empty text, false or 0, as the next lines show, instead of
  // failing the call.
  EXPECT_EQ(GWmfDllCaller->GetFormat("Test Codec", 0), "");
  EXPECT_FALSE(GWmfDllCaller->StartRecording("<x/>", home_.root() + "/x.wma"));
  EXPECT_FALSE(GWmfDllCaller->ProcessSample(2, nullptr));
  EXPECT_EQ(GWmfDllCaller->GetReadFilePlaybackDurationSecs(), 0);
}

TEST_F(WmfDllCallerTest, AFailedInitialisationIsLoggedWithTheLibrarysTextAndBindsNothingElse) {
  EXPECT_FALSE(LoadWmfDllFrom(WMF_TEST_PLUGINS "wmf_failing/"));
  EXPECT_NE(LogText().find("LoadWmfDll: error occurred during initialization: no codecs here"),
            std::string::npos)
      << LogText();
  ASSERT_NE(GWmfDllCaller, nullptr);
  EXPECT_EQ(GWmfDllCaller->GetCodecCount(), 0);
  EXPECT_EQ(GWmfDllCaller->GetCodec(0), "");
  // After the failed initialisation the library's text is in the log only: GetLastErrorMessage is
  // not bound and returns empty.
  EXPECT_EQ(GWmfDllCaller->GetLastErrorMessage(), "");
}

// A library that claims texts of 2^31 characters gets no such buffer: the
// string is refused and logged, and the error text is empty.
TEST_F(WmfDllCallerTest, ALengthNoTextHasIsRefused) {
  // This build reports INT32_MAX as every text length and list count, so each string fetch must be
  // refused before a buffer of that size is made.
  ASSERT_TRUE(LoadWmfDllFrom(WMF_TEST_PLUGINS "wmf_huge/"));
  EXPECT_EQ(GWmfDllCaller->GetLastErrorMessage(), "");
  EXPECT_EQ(GWmfDllCaller->GetCodec(0), "");
  EXPECT_EQ(GWmfDllCaller->GetFormat("Test Codec", 0), "");
  const std::string log = LogText();
  for (const char* line :
       {"TWmfDllCaller.GetCodec: error occurred (1): ", "TWmfDllCaller.GetFormat: error occurred (1): "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(WmfDllCallerTest, ThePluginBesideTheProgramRecordsAndAnswersThroughTheBinding) {
  ASSERT_TRUE(LoadWmfDll()) << LogText();
  TWmfDllCaller& wmf = *GWmfDllCaller;
  std::string xml, codec, format;
  ASSERT_TRUE(wmf.GetDefaultSettings(xml, codec, format));
  EXPECT_EQ(codec, "Windows Media Audio 2");
  EXPECT_EQ(format, "48 kbps, 44 kHz, mono CBR");
  EXPECT_EQ(wmf.GetCodecCount(), 1);
  EXPECT_EQ(wmf.GetCodec(0), codec);
  EXPECT_EQ(wmf.GetDefaultFormatForCodec(codec), format);
  ASSERT_GT(wmf.GetFormatCount(codec), 0);
  EXPECT_EQ(wmf.GetFormat(codec, 0), "32 kbps, 22 kHz, mono CBR");
  // Turning the default codec and format back into profile XML must give the very XML the default
  // settings returned.
  EXPECT_EQ(wmf.CodecAndFormatToProfileXML(codec, format), xml);
  EXPECT_TRUE(wmf.CanConvertPCMUsingProfileXml(xml));
  EXPECT_TRUE(wmf.ReinitProfileManager());

  // Failures: each logged with its own text and the library's.
  EXPECT_EQ(wmf.GetFormat(codec, 99), "");
  EXPECT_EQ(wmf.CodecAndFormatToProfileXML(codec, "no such format"), "");
  // The XML is cut short, so the plugin cannot parse it.
  EXPECT_FALSE(wmf.CanConvertPCMUsingProfileXml("<wmaprofile/"));
  EXPECT_FALSE(wmf.StartReadingFile(home_.root() + "/none.wma", 1));
  const std::string log = LogText();
  for (const char* line : {"TWmfDllCaller.GetFormat: error occurred (1): No format 99",
                           "TWmfDllCaller.CodecAndFormatToProfileXML: error occurred (1): Unknown format",
                           "TWmfDllCaller.CanConvertPCMUsingProfileXml: error occurred: Invalid profile XML",
                           "TWmfDllCaller.StartReadingFile: error occurred: "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  const std::string path = home_.root() + "/call.wma";
  ASSERT_TRUE(wmf.StartRecording(xml, path)) << wmf.GetLastErrorMessage();
  const std::vector<int16_t> silence(4800);
  // ProcessSample takes a byte count: 4800 int16 samples are 9600 bytes, and ten calls feed 48000
  // samples of silence.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(wmf.ProcessSample(silence.size() * 2, silence.data()));
  ASSERT_TRUE(wmf.StopRecording());
  // A second stop finds no recording in progress and fails.
  EXPECT_FALSE(wmf.StopRecording());
  const auto probe =
      testing::RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'");
  EXPECT_EQ(probe.output, "wmav2\n");

  UnloadWmfDll();
  EXPECT_EQ(GWmfDllCaller, nullptr);
}

}  // namespace
}  // namespace dravenly
