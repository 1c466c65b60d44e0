/*
 * Parses the built-in calling-code table into two parallel vectors, one entry per non-blank line,
 * and keeps the result in a function-local static built on first use.
 */
#include "core/country_table.h"

#include "platform/text_case.h"

namespace dravenly {
namespace resources {
extern const std::string_view ccodes;
}

CountryTable ParseCountryTable(std::string_view text) {
  CountryTable table;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // When no newline remains, the whole rest is consumed, so the loop ends after the last line.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    table.names.emplace_back(line.substr(0, tab));
    // A line without a tab still gets an empty code, so names and iso_codes always have the same
    // length; "Chad (235)\tTD" gives "Chad (235)" and "td".
    table.iso_codes.push_back(tab == std::string_view::npos ? std::string()
                                                            : platform::AsciiLowerCopy(line.substr(tab + 1)));
  }
  return table;
}

const CountryTable& GetCountryTable() {
  static const CountryTable table = ParseCountryTable(resources::ccodes);
  return table;
}

}  // namespace dravenly
