#include "store/e4_ini.h"

#include <optional>

#include "core/stamps.h"
#include "core/text_utils.h"

namespace dravenly {
namespace {

constexpr std::string_view kLineBreakCode = "<cr><lf>";

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0;;) {
    const size_t at = text.find(from, pos);
    if (at == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
}

// A CR inside a value would end its line early and throw the keys after it
// out of step; a line break in the body is coded, a stray CR anywhere else
// becomes a blank.
std::string SingleLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r') c = ' ';
  return out;
}

std::string EncodeBody(std::string_view body) {
  return SingleLine(ReplaceAll(body, "\r\n", kLineBreakCode));
}

}  // namespace

std::string FormatE4Ini(const E4Fields& f) {
  std::string out = "[Main]\r\n";
  auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key);
    out += '=';
    out.append(value);
    out += "\r\n";
  };
  line("Unread", f.Unread ? "1" : "0");
  line("Body", EncodeBody(f.Body));
  line("Subject", SingleLine(f.Subject));
  line("ReceivedTime", NowStamp(f.ReceivedTime));
  line("SenderName", SingleLine(f.SenderName));
  line("FirstRecipientName", SingleLine(f.FirstRecipientName));
  line("SenderEmailAddress", SingleLine(f.SenderEmailAddress));
  line("AudioFileName", SingleLine(f.AudioFileName));
  line("VoiceMailKey", SingleLine(f.VoiceMailKey));
  line("AudioFlag", SingleLine(f.AudioFlag));
  line("MCallFlag", SingleLine(f.MCallFlag));
  line("Incoming", f.Incoming ? "1" : "0");
  line("Duration", NowStamp(f.Duration));
  line("ConvType", std::to_string(f.ConvType));
  line("IsPSTN", f.IsPSTN ? "1" : "0");
  return out;
}

E4Fields ParseE4Ini(std::string_view bytes, platform::OleDate now) {
  E4Fields f;
  auto date = [now](std::string_view value) { return platform::ParseStampDigits(value).value_or(now); };
  auto flag = [](std::string_view value) { return value != "0"; };
  auto apply = [&](std::string_view key, std::string_view value) {
    if (key == "Unread")
      f.Unread = flag(value);
    else if (key == "Body")
      f.Body = ReplaceAll(value, kLineBreakCode, "\r\n");
    else if (key == "Subject")
      f.Subject = value;
    else if (key == "ReceivedTime")
      f.ReceivedTime = date(value);
    else if (key == "SenderName")
      f.SenderName = value;
    else if (key == "FirstRecipientName")
      f.FirstRecipientName = value;
    else if (key == "SenderEmailAddress")
      f.SenderEmailAddress = value;
    else if (key == "AudioFileName")
      f.AudioFileName = value;
    else if (key == "VoiceMailKey")
      f.VoiceMailKey = value;
    else if (key == "AudioFlag")
      f.AudioFlag = value;
    else if (key == "MCallFlag")
      f.MCallFlag = value;
    else if (key == "Incoming")
      f.Incoming = flag(value);
    else if (key == "Duration")
      f.Duration = platform::ParseStampDigits(value).value_or(platform::OleDate{});
    else if (key == "ConvType")
      f.ConvType = StrToIntSafe(value);
    else if (key == "IsPSTN")
      f.IsPSTN = flag(value);
  };

  // The section line and the byte after its CR.
  size_t pos = bytes.find('\r');
  if (pos == std::string_view::npos) return f;
  pos += 2;
  while (pos < bytes.size()) {
    const size_t equals = bytes.find('=', pos);
    if (equals == std::string_view::npos) break;
    const std::string_view key = bytes.substr(pos, equals - pos);
    const size_t cr = bytes.find('\r', equals + 1);
    const size_t value_end = cr == std::string_view::npos ? bytes.size() : cr;
    apply(key, bytes.substr(equals + 1, value_end - equals - 1));
    if (cr == std::string_view::npos) break;
    pos = cr + 2;
  }
  return f;
}

}  // namespace dravenly
