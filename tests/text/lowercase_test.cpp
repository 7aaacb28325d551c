#include "text/lowercase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace tb::text {
namespace {

TEST(Lowercase, MapsEachCodePointWithoutContext) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"ABCxyz09[]@`{Z", "abcxyz09[]@`{z"},  // the neighbours of A-Z stay
      {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", "the quick brown fox jumps over the lazy dog"},
      {"ABCDEFGH\u00C0IJKLMNOPQRSTUVWXYZ", "abcdefgh\u00E0ijklmnopqrstuvwxyz"},
      {"\u00C0\u00C9\u00CE\u00D5\u00DC\u00D7\u00F7", "\u00E0\u00E9\u00EE\u00F5\u00FC\u00D7\u00F7"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // no final sigma
      {"I\u0130\u0131", "i" "i\u0307" "\u0131"},                 // full mapping of U+0130
      {"\u212A\u2126\u1E9E", "k\u03C9\u00DF"},                   // Kelvin, Ohm, capital sharp s
      {"\u023A", "\u2C65"},                                      // grows from 2 to 3 bytes
      {"\u01C5\u01C4", "\u01C6\u01C6"},                          // titlecase and uppercase digraphs
      {"\u1F88\u1FBC", "\u1F80\u1FB3"},                          // simple mapping where full equals it
      {"\u13A0\u1C90\uFF21", "\uAB70\u10D0\uFF41"},              // Cherokee, Georgian, full-width
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},         // four-byte letters
      {"带点的名称\u00DF\uFB03\u0587", "带点的名称\u00DF\uFB03\u0587"},  // unchanged
      {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},                        // stray bytes are copied
      {"\xC0\xAF" "\xED\xA0\x80" "\xE4\xB8" "A", "\xC0\xAF" "\xED\xA0\x80" "\xE4\xB8" "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST(Lowercase, AppendsToExistingText) {
  std::string out = "Keep ";
  append_lower("MIXED \u0130 Text", out);
  EXPECT_EQ(out, "Keep mixed i\u0307 text");
}

// Reads a whitespace-separated list of hex code points.
std::vector<char32_t> code_points(const std::string& field) {
  std::vector<char32_t> out;
  std::istringstream in(field);
  std::string hex;
  while (in >> hex) out.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
  return out;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

// Checks the generated table against the Unicode data files it was made from
// (Debian's unicode-data, installed by scripts/install-deps.sh), for every
// scalar value.  Other installed versions mean the table must be regenerated.
TEST(Lowercase, AgreesWithTheUnicodeDataFiles) {
  std::ifstream special_file("/usr/share/unicode/SpecialCasing.txt");
  std::ifstream data_file("/usr/share/unicode/UnicodeData.txt");
  std::string line;
  ASSERT_TRUE(special_file && data_file && std::getline(special_file, line)) << "unicode-data is not installed";
  ASSERT_NE(line.find("SpecialCasing-" + std::string(lowercase_unicode_version()) + ".txt"), std::string::npos)
      << "the installed Unicode data is not version " << lowercase_unicode_version()
      << ": run scripts/gen_lowercase.py";
  std::map<char32_t, std::vector<char32_t>> expected;
  while (std::getline(data_file, line)) {
    const std::vector<std::string> f = split(line, ';');
    if (f.size() > 13 && !f[13].empty()) expected[code_points(f[0])[0]] = code_points(f[13]);
  }
  std::size_t unconditional = 0;
  while (std::getline(special_file, line)) {
    const std::string data = line.substr(0, line.find('#'));
    std::vector<std::string> f = split(data, ';');
    if (f.size() < 4) continue;
    if (f.size() > 4 && f[4].find_first_not_of(' ') != std::string::npos) continue;  // conditional
    expected[code_points(f[0])[0]] = code_points(f[1]);
    ++unconditional;
  }
  ASSERT_GT(unconditional, 100u);
  ASSERT_GT(expected.size(), 1400u);

  std::string input;
  std::string want;
  std::string got;
  std::size_t mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    input.clear();
    append_utf8(cp, input);
    want.clear();
    auto it = expected.find(cp);
    if (it == expected.end()) {
      want = input;
    } else {
      for (char32_t m : it->second) append_utf8(m, want);
    }
    got.clear();
    append_lower(input, got);
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace tb::text
