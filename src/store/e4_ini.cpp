/*
 * Writes and reads an item's e4.ini record through one table, kKeys, which pairs each key name
 * with its coding and a member pointer into E4Fields. FormatE4Ini walks the table in order and
 * writes one line per entry; ParseE4Ini scans key=value lines and looks each name up in the same
 * table. The variant alternative an entry holds must match its coding, because FormatValue and
 * ParseValue take out the member pointer type that the coding implies, and a mismatch throws
 * std::bad_variant_access.
 */
#include "store/e4_ini.h"

#include <optional>

#include "core/stamps.h"
#include "core/text_utils.h"

namespace dravenly {
namespace {

constexpr std::string_view kLineBreakCode = "<cr><lf>";

// Copies the text and puts `to` at each match of `from`, searching on from just past each match,
// so a match is never rescanned. For example, "a\r\nb\r\n" with "\r\n" → "<cr><lf>" gives
// "a<cr><lf>b<cr><lf>".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0;;) {
    const size_t at = text.find(from, pos);
    if (at == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    // Copies the stretch before the match, then the replacement, then steps over the matched text.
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
  // CR LF pairs are coded first, so only CRs left unpaired become blanks: "a\r\nb\rc" is written
  // as "a<cr><lf>b c". A lone LF stays as it is, because the reader splits only at CR.
  return SingleLine(ReplaceAll(body, "\r\n", kLineBreakCode));
}

// Sets the order of the written lines. Reading goes by name, so the order here does not matter
// when reading. Each coding must name a member of the matching type: Flag bool, Text and Body
// string, Date and Span OleDate, Number int.
constexpr E4Key kKeys[] = {
    {"Unread", E4Coding::Flag, &E4Fields::Unread},
    {"Body", E4Coding::Body, &E4Fields::Body},
    {"Subject", E4Coding::Text, &E4Fields::Subject},
    {"ReceivedTime", E4Coding::Date, &E4Fields::ReceivedTime},
    {"SenderName", E4Coding::Text, &E4Fields::SenderName},
    {"FirstRecipientName", E4Coding::Text, &E4Fields::FirstRecipientName},
    {"SenderEmailAddress", E4Coding::Text, &E4Fields::SenderEmailAddress},
    {"AudioFileName", E4Coding::Text, &E4Fields::AudioFileName},
    {"VoiceMailKey", E4Coding::Text, &E4Fields::VoiceMailKey},
    {"AudioFlag", E4Coding::Text, &E4Fields::AudioFlag},
    {"MCallFlag", E4Coding::Text, &E4Fields::MCallFlag},
    {"Incoming", E4Coding::Flag, &E4Fields::Incoming},
    {"Duration", E4Coding::Span, &E4Fields::Duration},
    {"ConvType", E4Coding::Number, &E4Fields::ConvType},
    {"IsPSTN", E4Coding::Flag, &E4Fields::IsPSTN},
};

std::string FormatValue(const E4Key& key, const E4Fields& f) {
  switch (key.coding) {
    case E4Coding::Flag:
      // Only "1" or "0" is written, while the reader takes anything but "0" as true.
      return f.*std::get<bool E4Fields::*>(key.field) ? "1" : "0";
    case E4Coding::Text:
      return SingleLine(f.*std::get<std::string E4Fields::*>(key.field));
    case E4Coding::Body:
      return EncodeBody(f.*std::get<std::string E4Fields::*>(key.field));
    case E4Coding::Date:
    case E4Coding::Span:
      // A received time and a span use the same 14-digit form and are read back by
      // ParseStampDigits.
      return NowStamp(f.*std::get<platform::OleDate E4Fields::*>(key.field));
    case E4Coding::Number:
      return std::to_string(f.*std::get<int E4Fields::*>(key.field));
  }
  // Reached only for a coding value outside the enumerators, and then it writes an empty value.
  return {};
}

// A received time that does not parse becomes `now`, a span 0, a number 0.
void ParseValue(const E4Key& key, std::string_view value, platform::OleDate now, E4Fields& f) {
  switch (key.coding) {
    case E4Coding::Flag:
      // An empty or unexpected value counts as set. Only a literal "0" clears the flag.
      f.*std::get<bool E4Fields::*>(key.field) = value != "0";
      return;
    case E4Coding::Text:
      // Taken as it stands, because the writer has already turned CRs into blanks.
      f.*std::get<std::string E4Fields::*>(key.field) = value;
      return;
    case E4Coding::Body:
      // Undoes EncodeBody, turning each "<cr><lf>" back into a CR LF pair.
      f.*std::get<std::string E4Fields::*>(key.field) = ReplaceAll(value, kLineBreakCode, "\r\n");
      return;
    case E4Coding::Date:
      f.*std::get<platform::OleDate E4Fields::*>(key.field) = platform::ParseStampDigits(value).value_or(now);
      return;
    case E4Coding::Span:
      f.*std::get<platform::OleDate E4Fields::*>(key.field) =
          platform::ParseStampDigits(value).value_or(platform::OleDate{});
      return;
    case E4Coding::Number:
      f.*std::get<int E4Fields::*>(key.field) = StrToIntSafe(value);
      return;
  }
}

const E4Key* FindKey(std::string_view name) {
  // A linear, case-sensitive match over the table. A name that is not listed gives nullptr, and
  // its line is ignored.
  for (const E4Key& key : kKeys)
    if (key.name == name) return &key;
  return nullptr;
}

}  // namespace

std::span<const E4Key> E4Keys() {
  return kKeys;
}

std::string FormatE4Ini(const E4Fields& f) {
  std::string out = "[Main]\r\n";
  for (const E4Key& key : kKeys) {
    out.append(key.name);
    out += '=';
    out.append(FormatValue(key, f));
    out += "\r\n";
  }
  return out;
}

E4Fields ParseE4Ini(std::string_view bytes, platform::OleDate now) {
  // A key missing from the file keeps its E4Fields default, so an absent ReceivedTime stays a
  // default OleDate rather than `now`. If a key appears twice, the later line wins.
  E4Fields f;
  auto apply = [&](std::string_view name, std::string_view value) {
    if (const E4Key* key = FindKey(name)) ParseValue(*key, value, now, f);
  };

  // The section line and the byte after its CR.
  size_t pos = bytes.find('\r');
  // With no CR at all, even a "key=value" text yields only defaults.
  if (pos == std::string_view::npos) return f;
  // Skips the CR and the byte after it, on the assumption that this byte is the LF.
  pos += 2;
  while (pos < bytes.size()) {
    const size_t equals = bytes.find('=', pos);
    if (equals == std::string_view::npos) break;
    const std::string_view key = bytes.substr(pos, equals - pos);
    // The value ends at the next CR or at the end of the bytes, so a last line without a line end
    // is still read. For "[Main]\r\nUnread=0\r\nSubject=Hi", Unread becomes false and Subject
    // "Hi".
    const size_t cr = bytes.find('\r', equals + 1);
    const size_t value_end = cr == std::string_view::npos ? bytes.size() : cr;
    apply(key, bytes.substr(equals + 1, value_end - equals - 1));
    if (cr == std::string_view::npos) break;
    // Moves past the CR and one more byte, to the next key.
    pos = cr + 2;
  }
  return f;
}

}  // namespace dravenly
