/*
 * Tests ParseProfileXml, the reader for the single wmaprofile element. Each catalogue profile
 * written by ProfileToXml must parse back to an equal AudioProfile. An XML declaration, free
 * spacing, either quote and any attribute order must be accepted. Each malformed, hostile or
 * out-of-range text must be refused with an error that names the reason.
 */
#include <gtest/gtest.h>

#include "profile.h"

namespace {

using tz_wmf::AudioProfile;
using tz_wmf::ParseProfileXml;

// A round trip over the whole catalogue, so a format whose written profile the reader rejects
// fails here under its own name.
TEST(ProfileXml, EveryCatalogueProfileReadsBackAsWritten) {
  for (const auto& format : tz_wmf::Formats()) {
    std::string error;
    const auto parsed = ParseProfileXml(tz_wmf::ProfileToXml(format.profile), error);
    ASSERT_TRUE(parsed) << format.name << ": " << error;
    EXPECT_EQ(*parsed, format.profile);
  }
}

TEST(ProfileXml, DeclarationSpacingQuotesAndOrderAreFree) {
  std::string error;
  const auto parsed = ParseProfileXml(
      "<?xml version=\"1.0\"?>\n<wmaprofile\n channels='2' samplerate = \"32000\" bitrate=\"48000\" "
      "codec='wmav2' version=\"1\" />\n",
      error);
  ASSERT_TRUE(parsed) << error;
  // The aggregate order is bitrate, sample rate, channels: the attributes, though given in another
  // order, land as 48000, 32000 and 2.
  EXPECT_EQ(*parsed, (AudioProfile{48000, 32000, 2}));
}

TEST(ProfileXml, HostileOrWrongTextIsRefusedWithAReason) {
  // A valid set of all five attributes that most cases reuse, so each of those differs from an
  // accepted profile in one way.
  const std::string good =
      "version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100\" channels=\"1\"";
  // Each case pairs a text with a fragment that must appear in the error. The fragment is matched
  // as a substring, so the parser may add detail around it, such as the attribute's name.
  const struct {
    std::string xml;
    const char* reason;
  } cases[] = {
      {"", "expected <wmaprofile"},
      {"<profile " + good + "/>", "expected <wmaprofile"},
      {"<wmaprofile " + good + ">", "malformed element"},
      {"<wmaprofile " + good, "malformed element"},
      {"<wmaprofile " + good + "/><x/>", "text after"},
      {"<wmaprofile " + good + " extra=\"1\"/>", "unknown attribute extra"},
      {"<wmaprofile " + good + " version=\"1\"/>", "given twice"},
      {"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100\"/>", "channels"},
      {"<wmaprofile version=\"2\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100\" channels=\"1\"/>",
       "version"},
      {"<wmaprofile version=\"1\" codec=\"mp3\" bitrate=\"64000\" samplerate=\"44100\" channels=\"1\"/>",
       "codec"},
      {"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"-64000\" samplerate=\"44100\" channels=\"1\"/>",
       "bitrate"},
      {"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"99999999999999\" samplerate=\"44100\" "
       "channels=\"1\"/>",
       "bitrate"},
      {"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100 \" channels=\"1\"/>",
       "samplerate"},
      {"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100\" channels=\"3\"/>",
       "channels"},
      {"<wmaprofile version=\"1\" codec=\"wm&amp;av2\" bitrate=\"64000\" samplerate=\"44100\" "
       "channels=\"1\"/>",
       "bad value of codec"},
      {"<wmaprofile version=\"1\" codec=\"wmav2 bitrate=\"64000\"/>", "malformed element"},
      {"<wmaprofile version=\"1\" codec=\"wmav2\" bitrate=\"64000\" samplerate=\"44100\" channels=\"1",
       "bad value"},
      {"<?xml version=\"1.0\"<wmaprofile " + good + "/>", "unterminated XML declaration"},
      {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]><wmaprofile " + good + "/>", "expected <wmaprofile"},
      {"<wmaprofile " + good + "/>\xC3\xA9", "printable ASCII"},
      {std::string("<wmaprofile ") + '\0' + good + "/>", "printable ASCII"},
      {"<wmaprofile " + good + "/>" + std::string(5000, ' '), "longer than 4096"},
  };
  // The cases cover a missing or duplicate attribute, a wrong element, an overflowing or negative
  // number and a trailing space. They also cover an entity reference, a DOCTYPE, non-ASCII and NUL
  // bytes, and a text over the length limit.
  for (const auto& c : cases) {
    std::string error;
    // The text is cut to 200 characters so the 5000-space case does not flood the log.
    EXPECT_FALSE(ParseProfileXml(c.xml, error)) << c.xml.substr(0, 200);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.xml.substr(0, 200) << " -> " << error;
  }
}

}  // namespace
