#include <gtest/gtest.h>

#include <string>

#include "fileio/long_path.h"

namespace tb::fileio {
namespace {

NativeString n(std::string_view ascii) { return ascii_native(ascii); }

// A folder chain of the given length, as the system's full form.
std::string long_tail(std::size_t length) {
  std::string tail;
  while (tail.size() < length) tail += "\\folder-with-a-name";
  tail.resize(length);
  return tail;
}

TEST(LongPathForm, LongPathsGetTheExtendedFormOfTheirFullPath) {
  const std::string drive = "C:" + long_tail(246);   // 248 units
  const std::string share = "\\\\server\\share" + long_tail(234);
  struct Case {
    std::string path;
    std::string full;
    std::string expected;
  };
  const Case cases[] = {
      // A drive path from 248 units on.
      {drive, drive, "\\\\?\\" + drive},
      // A share.
      {share, share, "\\\\?\\UNC\\" + share.substr(2)},
      // Relative, or written with "/" and "..": the system's full form is what is prefixed.
      {"saves/../saves/game.sol", drive, "\\\\?\\" + drive},
      // Already in a verbatim form: as it is.
      {"\\\\?\\" + drive, "\\\\?\\" + drive, "\\\\?\\" + drive},
      {"\\\\?\\UNC\\server\\share" + long_tail(240), "\\\\?\\UNC\\server\\share" + long_tail(240),
       "\\\\?\\UNC\\server\\share" + long_tail(240)},
      {"\\\\.\\pipe\\x" + long_tail(250), "\\\\.\\pipe\\x" + long_tail(250), "\\\\.\\pipe\\x" + long_tail(250)},
      // Short: the path as given, even relative.
      {"C:" + long_tail(245), "C:" + long_tail(245), "C:" + long_tail(245)},
      {"game.sol", "C:\\saves\\game.sol", "game.sol"},
      {"C:/saves/game.sol", "C:\\saves\\game.sol", "C:/saves/game.sol"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(long_path_form(n(c.path), n(c.full)), n(c.expected)) << c.path.substr(0, 40);
  }
}

TEST(LongPathForm, ThePrefixComesOffForPeople) {
  EXPECT_EQ(without_extended_prefix(n("\\\\?\\C:\\saves\\game.sol")), n("C:\\saves\\game.sol"));
  EXPECT_EQ(without_extended_prefix(n("\\\\?\\UNC\\server\\share\\game.sol")), n("\\\\server\\share\\game.sol"));
  EXPECT_EQ(without_extended_prefix(n("C:\\saves\\game.sol")), n("C:\\saves\\game.sol"));
  // A volume name has no form without the prefix.
  EXPECT_EQ(without_extended_prefix(n("\\\\?\\Volume{1}\\x")), n("\\\\?\\Volume{1}\\x"));
}

}  // namespace
}  // namespace tb::fileio
