/*
 * Converts a RegistryHive to and from a line-based text form and maintains the hive's flat key
 * map. Keys are stored by full path in a case-insensitive map, so ancestors, subtrees and children
 * are found by matching path prefixes at backslash separators. Serialisation writes every key in
 * map order and escapes names and strings, so ParseRegistryText reads back the same names and
 * data. Parsing is tolerant: a bad line is recorded and skipped, and the rest of the text is used.
 * Paths must be normalised with NormalizeKeyPath before use as keys, because lookups compare them
 * whole, ignoring only case.
 */
#include "platform/registry_format.h"

#include <charconv>

namespace dravenly::platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Beyond this many problems, further ones are dropped from the report, but their lines are still
// skipped.
constexpr size_t kMaxReportedProblems = 50;

// True only for strict descendants: child must be longer than parent plus the separator, with a
// separator exactly at parent's length. With parent "A\B": "a\b\C" matches, "A\BC" does not, and
// "A\B\" does not because nothing follows the separator.
bool IsPrefixKey(std::string_view parent, std::string_view child) {
  return child.size() > parent.size() + 1 && child[parent.size()] == '\\' &&
         EqualsIgnoreCase(child.substr(0, parent.size()), parent);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Keeps a string on one line and inside its quotes; ReadQuoted undoes each escape. For example,
// a"b is written as "a\"b". Bytes from 0x80 up are copied raw, so UTF-8 text passes unchanged.
void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Other control characters and DEL become two lowercase hex digits, e.g. the byte 0x1b is
        // written as \x1b.
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Reads a quoted, escaped string at the start of `rest`; advances past it.
bool ReadQuoted(std::string_view& rest, std::string& out) {
  // `rest` advances only on success. On failure it is left where it was, though `out` may hold
  // partial text.
  if (rest.empty() || rest.front() != '"') return false;
  size_t i = 1;
  out.clear();
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == '"') {
      rest.remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A backslash as the last character cannot start an escape.
    if (i + 1 >= rest.size()) return false;
    const char e = rest[i + 1];
    i += 2;
    switch (e) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // \x needs exactly two hex digits after it.
        if (i + 2 > rest.size()) return false;
        const int hi = HexDigit(rest[i]), lo = HexDigit(rest[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      // An unknown escape fails the whole string instead of being kept literally.
      default:
        return false;
    }
  }
  // The text ended before a closing quote.
  return false;
}

bool ParseValueData(std::string_view text, RegData& data) {
  // One to eight hex digits, so the value always fits 32 bits; "dword:0000002a" gives 42. A sign,
  // a "0x" prefix or trailing characters fail.
  if (text.starts_with("dword:")) {
    text.remove_prefix(6);
    if (text.empty() || text.size() > 8) return false;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    data = value;
    return true;
  }
  // Byte pairs separated by single commas with no trailing comma. "hex:aa,b" and "hex:aa," fail,
  // while a bare "hex:" gives an empty vector, which is what SerializeRegistry writes for one.
  if (text.starts_with("hex:")) {
    text.remove_prefix(4);
    std::vector<uint8_t> bytes;
    while (!text.empty()) {
      if (text.size() < 2) return false;
      const int hi = HexDigit(text[0]), lo = HexDigit(text[1]);
      if (hi < 0 || lo < 0) return false;
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
      text.remove_prefix(2);
      if (!text.empty()) {
        if (text.front() != ',') return false;
        text.remove_prefix(1);
        if (text.empty()) return false;
      }
    }
    data = std::move(bytes);
    return true;
  }
  // Anything else must be exactly one quoted string with nothing after it.
  std::string value;
  if (!ReadQuoted(text, value) || !text.empty()) return false;
  data = std::move(value);
  return true;
}

std::string_view TrimLine(std::string_view line) {
  // Removing a trailing CR lets files with CRLF line ends parse.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

std::string NormalizeKeyPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // A separator is kept only after a non-separator, so a leading one and the extra ones in a run
    // are dropped. At most one trailing separator can survive, and it is removed next. Case and
    // other characters are left alone.
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::optional<std::string> UnwritableKeyPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789abcdef";
  // An empty path means the hive root, for which the text form has no section.
  if (path.empty()) return "values cannot be kept at the root of a hive";
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
      return std::string("the key path contains the control character 0x") + kHex[u >> 4] + kHex[u & 15];
  }
  return std::nullopt;
}

RegKeyData* RegistryHive::FindKey(std::string_view path) {
  // Matches the whole path, ignoring case. It does no normalisation, so "A\\B" does not find
  // "A\B".
  const auto it = keys.find(path);
  return it == keys.end() ? nullptr : &it->second;
}

const RegKeyData* RegistryHive::FindKey(std::string_view path) const {
  const auto it = keys.find(path);
  return it == keys.end() ? nullptr : &it->second;
}

RegKeyData& RegistryHive::CreateKey(std::string_view path) {
  // Expects a normalised path. Each prefix ending before a separator is ensured to exist, so
  // "A\B\C" creates "A", then "A\B", then "A\B\C". Keys that already exist keep their original
  // spelling.
  for (size_t pos = path.find('\\'); pos != std::string_view::npos; pos = path.find('\\', pos + 1)) {
    const std::string_view ancestor = path.substr(0, pos);
    if (!FindKey(ancestor)) keys.emplace(std::string(ancestor), RegKeyData{std::string(ancestor), {}});
  }
  if (RegKeyData* existing = FindKey(path)) return *existing;
  return keys.emplace(std::string(path), RegKeyData{std::string(path), {}}).first->second;
}

bool RegistryHive::DeleteKeyTree(std::string_view path) {
  bool found = false;
  for (auto it = keys.begin(); it != keys.end();) {
    // A full scan that removes the key itself and every strict descendant; "A\BC" survives
    // deleting "A\B".
    if (EqualsIgnoreCase(it->first, path) || IsPrefixKey(path, it->first)) {
      it = keys.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

std::vector<std::string> RegistryHive::SubKeyNames(std::string_view path) const {
  std::vector<std::string> names;
  for (const auto& [key_path, key] : keys) {
    // An empty path lists top-level keys. Otherwise only descendants of path are considered, and
    // only those with no further separator after it are direct children.
    const bool below = path.empty() ? !key_path.empty() : IsPrefixKey(path, key_path);
    if (!below) continue;
    // The name is cut from the stored spelling, which has the same length as the key compared.
    // With keys "A\B", "A\B\C" and "A\D", path "a" yields "B" and "D". CreateKey also makes
    // ancestors, so a child made through a deep create is listed too.
    const std::string_view rest = std::string_view(key.path).substr(path.empty() ? 0 : path.size() + 1);
    if (rest.find('\\') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

RegistryParseResult ParseRegistryText(std::string_view text, std::string_view root_name) {
  RegistryParseResult result;
  RegKeyData* current = nullptr;
  bool in_foreign_section = false;
  bool header_seen = false;
  size_t line_number = 0;
  // Tags each problem with the current line number.
  auto problem = [&](std::string what) {
    if (result.problems.size() < kMaxReportedProblems)
      result.problems.push_back("line " + std::to_string(line_number) + ": " + std::move(what));
  };

  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a newline is still read.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++line_number;
    line = TrimLine(line);
    if (line.empty() || line.front() == ';') continue;

    // Only the first non-blank, non-comment line is tested. A missing header is reported, but that
    // line is still parsed as content.
    if (!header_seen) {
      header_seen = true;
      if (line == kHeader) continue;
      problem("missing REGEDIT4 header");
    }
    if (line.front() == '[') {
      // Any section line resets the current key, so values under a rejected section are never
      // attached to the key before it.
      current = nullptr;
      in_foreign_section = false;
      if (line.back() != ']') {
        problem("unterminated key name");
        // The section's values are then skipped silently, giving one problem per bad section
        // instead of one per line.
        in_foreign_section = true;
        continue;
      }
      std::string_view name = line.substr(1, line.size() - 2);
      // The root prefix must match case-sensitively and end at a separator or the bracket, so
      // "[HKEY_CURRENT_USERX\A]" is foreign for root HKEY_CURRENT_USER.
      if (!name.starts_with(root_name) ||
          (name.size() > root_name.size() && name[root_name.size()] != '\\')) {
        problem("key outside " + std::string(root_name));
        in_foreign_section = true;
        continue;
      }
      const std::string path = NormalizeKeyPath(name.substr(root_name.size()));
      // With no key set, values under the bare root section are each reported as outside any key.
      if (path.empty()) continue;  // the root itself holds no values here
      current = &result.hive.CreateKey(path);
      continue;
    }
    if (in_foreign_section) continue;
    if (!current) {
      problem("value outside any key");
      continue;
    }
    std::string name;
    std::string_view rest = line;
    // "@" is the default value, stored under the empty name.
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (!ReadQuoted(rest, name)) {
      problem("malformed value name");
      continue;
    }
    if (rest.empty() || rest.front() != '=') {
      problem("missing '=' after value name");
      continue;
    }
    rest.remove_prefix(1);
    RegData data;
    if (!ParseValueData(rest, data)) {
      problem("malformed data for value \"" + name + "\"");
      continue;
    }
    // A repeated value name overwrites the earlier data but keeps the first spelling. "Foo"= then
    // "FOO"= leaves "Foo" holding the second data.
    auto& slot = current->values[name];
    if (slot.name.empty()) slot.name = name;
    slot.data = std::move(data);
  }
  return result;
}

std::string SerializeRegistry(const RegistryHive& hive, std::string_view root_name) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Every key gets a section, including empty ancestors, so the key tree survives a round trip.
  // Key paths are not escaped, which is why writers refuse control characters through
  // UnwritableKeyPath.
  std::string out(kHeader);
  out += "\n";
  for (const auto& [path, key] : hive.keys) {
    out += "\n[";
    out += root_name;
    out += '\\';
    out += key.path;
    out += "]\n";
    for (const auto& [lookup, value] : key.values) {
      // The empty name is written as "@", the form ParseRegistryText reads back as the default
      // value.
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendEscaped(out, value.name);
      }
      out += '=';
      if (const auto* text = std::get_if<std::string>(&value.data)) {
        AppendEscaped(out, *text);
      } else if (const auto* number = std::get_if<uint32_t>(&value.data)) {
        out += "dword:";
        // Always eight lowercase digits, high nibble first, so 42 becomes "dword:0000002a".
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(*number >> shift) & 15];
      } else {
        out += "hex:";
        const auto& bytes = std::get<std::vector<uint8_t>>(value.data);
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (i) out += ',';
          out += kHex[bytes[i] >> 4];
          out += kHex[bytes[i] & 15];
        }
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace dravenly::platform
