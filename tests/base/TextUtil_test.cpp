/*
 * Runs FindText over a table of texts, needles and start positions and compares the returned index
 * with the expected one.
 */
#include "base/TextUtil.h"

#include <string_view>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(TextUtil, FindTextIgnoresCaseAndStartsWhereItIsTold) {
  constexpr size_t npos = std::string_view::npos;
  const struct {
    std::string_view text;
    std::string_view needle;
    size_t from;
    // Counted from the start of text, not from `from`. An empty needle matches at `from` up to the
    // text's length: 3 in "abc" gives 3, 4 gives npos.
    size_t found;
  } cases[] = {
      {"\\\\.\\MailSlot\\x", "\\mailslot\\", 0, 3},
      {"a\\mailslo\\mailslot\\", "\\mailslot\\", 0, 9},  // first character matches early
      {"abcABC", "abc", 1, 3},
      {"abc", "ABC", 0, 0},
      {"abc", "abcd", 0, npos},
      {"abc", "x", 0, npos},
      {"abc", "c", 3, npos},
      {"abc", "", 2, 2},
      {"abc", "", 3, 3},
      {"abc", "", 4, npos},
      {"", "", 0, 0},
      {"[x]", "[", 0, 0},  // no letter: compared as it is
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindText(c.text, c.needle, c.from), c.found) << c.text << " / " << c.needle;
}

}  // namespace
}  // namespace tralvo
