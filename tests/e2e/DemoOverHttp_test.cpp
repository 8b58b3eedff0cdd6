// The demo site over HTTP: the real tralvo-hub with its HTTP runner starts
// the real tralvo-app (long-lived, fed by the hub's mail slot) in a private
// copy of demo/, on a free loopback port. A surfer arrives at "/", follows
// the links of the page and posts the form; the session carries the values.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DemoSite.h"

namespace tralvo::test {
namespace {

namespace fs = std::filesystem;

class DemoOverHttp : public DemoSite {
 protected:
  std::string SessionFile(const std::string& number) const {
    return tree_.path("sessions/" + number + ".var");
  }
};

TEST_F(DemoOverHttp, TheFirstRequestGetsASessionThatTheLinksCarryAndThatKeepsThePostedForm) {
  Reply reply = Exchange(port_, "GET", "/");
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("Welcome to the Ostrel demo"), std::string::npos);
  const std::string session = NumberAfter(reply.body, "href=\"/tralvo?Ostrel0417:FORM:");
  ASSERT_FALSE(session.empty()) << reply.body;
  EXPECT_NE(reply.body.find("/tralvo?Ostrel0417:VISITS:" + session), std::string::npos);
  EXPECT_TRUE(fs::exists(SessionFile(session)));

  reply = Exchange(port_, "POST", "/tralvo?Ostrel0417:FORM:" + session,
                   "Name=Ada&Town=Leeds&News=&News=Yes&Tips=&Contact=phone&Colour=green");
  ASSERT_EQ(reply.status, 200) << reply.headers;
  EXPECT_NE(reply.body.find("Hello Ada from Leeds."), std::string::npos) << reply.body;

  // The next request names only the session: the values come from it.
  reply = Exchange(port_, "GET", "/tralvo?Ostrel0417:FORM:" + session);
  ASSERT_EQ(reply.status, 200) << reply.headers;
  EXPECT_NE(reply.body.find("name=\"Name\" value=\"Ada\""), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("name=\"Town\" value=\"Leeds\""), std::string::npos);

  reply = Exchange(port_, "GET", "/tralvo?Ostrel0417:VISITS:" + session);
  ASSERT_EQ(reply.status, 200) << reply.headers;
  EXPECT_NE(reply.body.find("<tr><th>Session number</th><td>" + session + "</td></tr>"),
            std::string::npos)
      << reply.body;
  EXPECT_TRUE(fs::exists(SessionFile(session)));
}

}  // namespace
}  // namespace tralvo::test
