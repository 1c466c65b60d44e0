#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravenly {

// The country calling codes: "Afghanistan (93)" beside "af", in the order of
// the table built into the program.
struct CountryTable {
  std::vector<std::string> names;      // name and calling code
  std::vector<std::string> iso_codes;  // ISO 3166-1 alpha-2 in lower case, or empty
};

// Loaded from the built-in table on first use.
const CountryTable& GetCountryTable();
// Parses the table's text: CR LF lines of "name (code)", a tab, the ISO code.
CountryTable ParseCountryTable(std::string_view text);

}  // namespace dravenly
