/*
 * Checks the country list the core exposes: its size and text shapes, its alphabetical order, a
 * few fixed name and code pairs, and its agreement with the system's ISO 3166-1 list. It also
 * checks how the parser reads tab-separated lines with mixed line ends.
 */
#include "core/country_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace dravenly {
namespace {

TEST(CountryTable, HasTheDocumentedShape) {
  const CountryTable& table = GetCountryTable();
  ASSERT_EQ(table.names.size(), 261u);
  ASSERT_EQ(table.iso_codes.size(), 261u);
  // A name is letters and punctuation, then one or two spaces, then a dialling code of one to four
  // digits in brackets; "Andorra  (376)" uses two spaces.
  const std::regex name_pattern(R"([A-Za-z][A-Za-z ,.'-]* {1,2}\(\d{1,4}\))");
  for (size_t i = 0; i < table.names.size(); ++i) {
    EXPECT_TRUE(std::regex_match(table.names[i], name_pattern)) << table.names[i];
    EXPECT_TRUE(table.iso_codes[i].empty() || std::regex_match(table.iso_codes[i], std::regex("[a-z]{2}")));
    if (i > 0) {
      // The comparison is strict, so this also rules out two equal names side by side.
      EXPECT_LT(table.names[i - 1], table.names[i]);  // alphabetical
    }
  }
  const std::pair<const char*, const char*> examples[] = {
      {"Afghanistan (93)", "af"}, {"Andorra  (376)", "ad"},   {"Anguilla  (1264)", "ai"},
      {"Ascension (247)", ""},    {"Zanzibar (255)", ""},     {"Zimbabwe  (263)", "zw"},
      {"Germany (49)", "de"},     {"United States (1)", "us"}};
  for (const auto& [name, iso] : examples) {
    const auto at = std::find(table.names.begin(), table.names.end(), name);
    ASSERT_NE(at, table.names.end()) << name;
    EXPECT_EQ(table.iso_codes[static_cast<size_t>(at - table.names.begin())], iso);
  }
}

// Every ISO 3166-1 country appears exactly once (iso-codes ships the list).
TEST(CountryTable, CoversEveryIsoCountryOnce) {
  std::ifstream file("/usr/share/iso-codes/json/iso_3166-1.json");
  // Without the system's list there is nothing to compare against, so the test is skipped instead
  // of failed.
  if (!file) GTEST_SKIP() << "iso-codes is not installed";
  std::stringstream json;
  json << file.rdbuf();
  std::set<std::string> iso;
  const std::string text = json.str();
  const std::regex alpha2(R"re("alpha_2":\s*"([A-Z]{2})")re");
  for (std::sregex_iterator it(text.begin(), text.end(), alpha2), end; it != end; ++it) {
    std::string code = (*it)[1];
    // Subtracting 'A' and adding 'a' lowercases correctly here only because the pattern captured
    // nothing but A to Z.
    for (char& c : code) c = static_cast<char>(c - 'A' + 'a');
    iso.insert(code);
  }
  std::multiset<std::string> ours;
  for (const auto& code : GetCountryTable().iso_codes)
    if (!code.empty()) ours.insert(code);
  EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), iso);
  // The multiset keeps repeats, so a size above the set's means some code is listed twice.
  EXPECT_EQ(ours.size(), iso.size());  // none twice
}

TEST(CountryTable, ParsesOddLines) {
  // The input mixes CRLF endings, a blank line, a line with no code and a last line with no line
  // end; the expectations show blank lines skipped, missing codes left empty and codes lowercased.
  const CountryTable table = ParseCountryTable("A (1)\tAA\r\nB (2)\r\n\r\nC (3)\tCC");
  EXPECT_EQ(table.names, (std::vector<std::string>{"A (1)", "B (2)", "C (3)"}));
  EXPECT_EQ(table.iso_codes, (std::vector<std::string>{"aa", "", "cc"}));
}

}  // namespace
}  // namespace dravenly
