/*
 * Checks the text form of an item record. FormatE4Ini turns an E4Fields into a [Main] section of
 * CRLF-ended key=value lines in a fixed key order, and ParseE4Ini reads such text back, given a
 * current time to use for dates it cannot read. The tests go from the exact bytes written, through
 * write-then-read round trips, to hand-made and malformed inputs whose handling is pinned down
 * case by case.
 */
#include "store/e4_ini.h"

#include <gtest/gtest.h>

#include <functional>

namespace dravenly {
namespace {

using platform::OleDate;

// A fixed time passed to every parse; the malformed-file cases expect an unreadable ReceivedTime
// to come back as exactly this value.
const OleDate kNow = OleDate::FromLocal({2026, 1, 5, 9, 0, 0, 0});

// One record with every field set, including non-ASCII text and a CRLF inside the body, so a round
// trip covers escaping and each kind of field.
E4Fields Sample() {
  E4Fields f;
  f.Unread = true;
  f.Body = "first line\r\nsecond line";
  f.Subject = "Call with Zoë";
  f.ReceivedTime = OleDate::FromLocal({2026, 12, 12, 7, 5, 9, 0});
  f.SenderName = "Zoë Müller";
  f.FirstRecipientName = "me";
  f.SenderEmailAddress = "zoe.mueller";
  f.AudioFileName = "/home/u/Documents/Dravenly/Conversations/2026-12-12 07-05-09/Recorded Call.mp3";
  f.VoiceMailKey = "vm-1";
  f.AudioFlag = "Y";
  f.MCallFlag = "Y";
  f.Incoming = true;
  // Durations are kept as an OleDate counted in days: 1 h 2 min 3 s is 3723 / 86400 of a day,
  // which the writer prints as the zero day at 01:02:03.
  f.Duration = OleDate{(1 * 3600 + 2 * 60 + 3) / 86400.0};
  f.ConvType = 1;
  f.IsPSTN = false;
  return f;
}

// Pins the exact bytes: a CRLF in the body is written as <cr><lf>, flags as 1 or 0, dates as
// fourteen digits, and the keys in one fixed order.
TEST(E4Ini, WritesTheKeysInTheirOrder) {
  EXPECT_EQ(FormatE4Ini(Sample()),
            "[Main]\r\n"
            "Unread=1\r\n"
            "Body=first line<cr><lf>second line\r\n"
            "Subject=Call with Zoë\r\n"
            "ReceivedTime=20261212070509\r\n"
            "SenderName=Zoë Müller\r\n"
            "FirstRecipientName=me\r\n"
            "SenderEmailAddress=zoe.mueller\r\n"
            "AudioFileName=/home/u/Documents/Dravenly/Conversations/2026-12-12 07-05-09/Recorded Call.mp3\r\n"
            "VoiceMailKey=vm-1\r\n"
            "AudioFlag=Y\r\n"
            "MCallFlag=Y\r\n"
            "Incoming=1\r\n"
            "Duration=18991230010203\r\n"
            "ConvType=1\r\n"
            "IsPSTN=0\r\n");
}

TEST(E4Ini, ReadsBackWhatItWrote) {
  const E4Fields sample = Sample();
  EXPECT_EQ(ParseE4Ini(FormatE4Ini(sample), kNow), sample);
  E4Fields empty;
  EXPECT_EQ(ParseE4Ini(FormatE4Ini(empty), kNow), empty);  // zero dates stay zero
  E4Fields long_call = sample;
  long_call.Duration = OleDate{1.5};  // a day and a half
  // A duration past one day spills into the date digits, so this checks that the reader adds the
  // whole day back rather than keeping only the time of day.
  EXPECT_EQ(ParseE4Ini(FormatE4Ini(long_call), kNow).Duration, long_call.Duration);
}

TEST(E4Ini, StrayLineBreaksNeverShiftTheKeys) {
  E4Fields f = Sample();
  f.Subject = "two\rlines";
  f.Body = "a\rb\nc\r\nd";
  // As the expected values show, a lone CR in a field becomes a space so it cannot end the line
  // early, while in the body a lone LF is kept and a full CRLF survives through its escape.
  const E4Fields read = ParseE4Ini(FormatE4Ini(f), kNow);
  EXPECT_EQ(read.Subject, "two lines");
  EXPECT_EQ(read.Body, "a b\nc\r\nd");
  // Fields written after Subject and Body still read back, so no stray break swallowed a key.
  EXPECT_EQ(read.ConvType, 1);
  EXPECT_EQ(read.SenderName, f.SenderName);
}

// Files written by hand or by older versions, read the way they always were.
TEST(E4Ini, ReaderQuirksAndMalformedFiles) {
  // Each case names itself for SCOPED_TRACE, gives raw bytes, and checks only the fields it is
  // about.
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(const E4Fields&)> check;
  };
  // A value of one MiB: the reader must take it whole and still read the key after it.
  const std::string huge(1 << 20, 'x');
  const Case cases[] = {
      {"empty", "", [](const E4Fields& f) { EXPECT_EQ(f, E4Fields{}); }},
      {"first line is a key: lost", "Subject=lost\r\nSenderName=kept\r\n",
       [](const E4Fields& f) {
         // The first line is taken as the section header whatever it holds, so a key placed there
         // is dropped.
         EXPECT_EQ(f.Subject, "");
         EXPECT_EQ(f.SenderName, "kept");
       }},
      {"no CR at all: nothing after the first line", "[Main]\nSubject=x\nConvType=2\n",
       [](const E4Fields& f) { EXPECT_EQ(f, E4Fields{}); }},
      {"line without = joins the next", "[Main]\r\njunk\r\nSubject=x\r\nConvType=2\r\n",
       [](const E4Fields& f) {
         // A line with no = runs into the next one, so Subject= becomes part of a longer key and
         // is lost, while the line after it reads normally.
         EXPECT_EQ(f.Subject, "");
         EXPECT_EQ(f.ConvType, 2);
       }},
      {"last value without CR runs to the end", "[Main]\r\nSubject=to the end",
       [](const E4Fields& f) { EXPECT_EQ(f.Subject, "to the end"); }},
      {"keys are case-sensitive and unknown ones ignored",
       "[Main]\r\nsubject=x\r\nColour=red\r\nSubject=y\r\n",
       [](const E4Fields& f) { EXPECT_EQ(f.Subject, "y"); }},
      {"value holds further = signs", "[Main]\r\nSubject=a=b=c\r\n",
       [](const E4Fields& f) { EXPECT_EQ(f.Subject, "a=b=c"); }},
      {"flags are true unless 0", "[Main]\r\nUnread=\r\nIncoming=no\r\nIsPSTN=0\r\n",
       [](const E4Fields& f) {
         // Any value other than 0, even an empty one or "no", reads as true.
         EXPECT_TRUE(f.Unread);
         EXPECT_TRUE(f.Incoming);
         EXPECT_FALSE(f.IsPSTN);
       }},
      {"bad dates and numbers", "[Main]\r\nReceivedTime=2026-01-05\r\nDuration=abc\r\nConvType=1x\r\n",
       [](const E4Fields& f) {
         // An unreadable date falls back to the time passed in, a bad duration becomes zero, and a
         // number with trailing junk is rejected whole, leaving 0.
         EXPECT_EQ(f.ReceivedTime, kNow);
         EXPECT_EQ(f.Duration, OleDate{});
         EXPECT_EQ(f.ConvType, 0);
       }},
      {"impossible date", "[Main]\r\nReceivedTime=20261340250000\r\n",
       [](const E4Fields& f) { EXPECT_EQ(f.ReceivedTime, kNow); }},
      {"binary junk", std::string("[Main]\r\n\0\xff=\x01\r\r\r=\x80Subject=\r\n\0", 22),
       [](const E4Fields& f) { EXPECT_EQ(f.ConvType, 0); }},
      {"huge value", "[Main]\r\nSubject=" + huge + "\r\nConvType=2\r\n",
       [&huge](const E4Fields& f) {
         EXPECT_EQ(f.Subject, huge);
         EXPECT_EQ(f.ConvType, 2);
       }},
      {"CR as the very last byte", "[Main]\r\nSubject=x\r",
       [](const E4Fields& f) { EXPECT_EQ(f.Subject, "x"); }},
  };
  // Every case parses against the same kNow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(ParseE4Ini(c.bytes, kNow));
  }
}

}  // namespace
}  // namespace dravenly
