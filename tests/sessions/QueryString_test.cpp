/*
 * Checks how a query string is split into app, handle, page, session and command, and how it is
 * written back in normal form. A table of queries goes through ParseQueryString with DEFAPP as the
 * fallback app, and each result is compared field by field. Further tests cover Normalised() and
 * the number reader SessionNumberOf on their own.
 */
#include "sessions/QueryString.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

struct QueryCase {
  const char* query;
  const char* appId;
  const char* handle;
  const char* pageId;
  const char* session;
  const char* command;
  // True for a "!" mark and also when the session is missing, unreadable or not positive, so "!55"
  // and "0" keep their text yet still set it.
  bool newSession;
  bool hiddenHandle;
};

TEST(QueryStringTest, SplitsEveryFormIntoItsFields) {
  // A number in second place makes the first part the page: "APP:5:-1" gives page APP, session 5,
  // command "-1". Separators inside the command survive, and 2147483647 is the largest session
  // accepted.
  const std::vector<QueryCase> cases = {
      {"APP:PAGE:55:x", "APP", "", "PAGE", "55", "x", false, false},
      {"APP/PAGE/55/x", "APP", "", "PAGE", "55", "x", false, false},
      {"PAGE:55:x", "", "", "PAGE", "55", "x", false, false},
      {"PAGE:55:x:y", "", "", "PAGE", "55", "x:y", false, false},
      {"DETAIL.ITEM:55", "", "", "DETAIL.ITEM", "55", "", false, false},
      {"APP:PAGE:!55", "APP", "", "PAGE", "55", "", true, false},
      {"APP:PAGE:55.812", "APP", "", "PAGE", "55", "", false, false},
      {"APP:PAGE: 55 .812", "APP", "", "PAGE", "55", "", false, false},
      {"APP:PAGE:abc", "APP", "", "PAGE", "", "", true, false},
      {"APP:PAGE:0", "APP", "", "PAGE", "0", "", true, false},
      {"APP:PAGE:-5", "APP", "", "PAGE", "", "", true, false},
      {"APP:PAGE:99999999999999999999", "APP", "", "PAGE", "", "", true, false},
      {"APP:PAGE:2147483648", "APP", "", "PAGE", "", "", true, false},
      {"APP:PAGE:2147483647", "APP", "", "PAGE", "2147483647", "", false, false},
      {"APP:PAGE:12x", "APP", "", "PAGE", "", "", true, false},
      {"-APP.4711:PAGE:7:buy:now/x", "APP", "4711", "PAGE", "7", "buy:now/x", false, true},
      {":PAGE:7", "DEFAPP", "", "PAGE", "7", "", false, false},
      {"-:PAGE:7", "DEFAPP", "", "PAGE", "7", "", false, true},
      {"APP", "APP", "", "", "", "", true, false},
      {"", "DEFAPP", "", "", "", "", true, false},
      {":::", "DEFAPP", "", "", "", "", true, false},
      {"APP:PAGE", "APP", "", "PAGE", "", "", true, false},
      {"APP:5:-1", "", "", "APP", "5", "-1", false, false},
  };
  for (const QueryCase& c : cases) {
    const QueryFields fields = ParseQueryString(c.query, "DEFAPP");
    // Names the query in failure messages, since all rows share the same expectations.
    SCOPED_TRACE(c.query);
    EXPECT_EQ(fields.appId, c.appId);
    EXPECT_EQ(fields.handle, c.handle);
    EXPECT_EQ(fields.pageId, c.pageId);
    EXPECT_EQ(fields.sessionText, c.session);
    EXPECT_EQ(fields.command, c.command);
    EXPECT_EQ(fields.newSession, c.newSession);
    EXPECT_EQ(fields.hiddenHandle, c.hiddenHandle);
  }
}

TEST(QueryStringTest, NormalisedTextDropsTheRandomSuffixAndMarks) {
  EXPECT_EQ(ParseQueryString("-SHOP.12:DETAIL:!1234.77:buy", "").Normalised(),
            "SHOP:DETAIL:1234:buy");
  // Empty app and command still keep their colons, so positions stay fixed.
  EXPECT_EQ(ParseQueryString("DETAIL:1234.77", "").Normalised(), ":DETAIL:1234:");
  EXPECT_EQ(ParseQueryString("SHOP:HOME:junk", "").Normalised(), "SHOP:HOME::");
}

TEST(QueryStringTest, SessionNumbersAreWholeDecimalIntegers) {
  EXPECT_EQ(SessionNumberOf("42"), 42);
  EXPECT_EQ(SessionNumberOf(" 42.9"), 42);
  EXPECT_EQ(SessionNumberOf("+42"), 42);
  // Negatives are read here, although ParseQueryString leaves the session text empty for "-5".
  EXPECT_EQ(SessionNumberOf("-3"), -3);
  // Bad input yields no value rather than 0, which keeps it distinct from a real zero.
  for (const char* junk : {"", ".", "4 2", "0x10", "$10", "1e3", "99999999999999999999", "--1"})
    EXPECT_FALSE(SessionNumberOf(junk).has_value()) << junk;
}

}  // namespace
}  // namespace tralvo
