/*
 * Checks a runner's starting values and the reload page it builds, each on a component fresh from
 * MakeComponent so that no state carries over.
 */
#include "hublink/TWebRunner.h"

#include <string>
#include <unistd.h>

#include "hublink/HubLinkTestSupport.h"

namespace tralvo {
namespace {

using TWebRunnerTest = test::HubLinkTest;

TEST_F(TWebRunnerTest, ANewRunnerCarriesItsThreadAsConnectIdAndTheRunnerFallbacks) {
  auto runner = MakeComponent<TWebRunner>();
  EXPECT_EQ(runner->ConnectId(), std::to_string(gettid()));
  EXPECT_EQ(runner->TimeoutMs(), 45000u) << "no runner settings block in this tree";
  EXPECT_EQ(runner->Options(), 0);

  // Only the first 255 characters of a connect id are kept: 300 sevens go in, 255 come out.
  runner->SetConnectId(std::string(300, '7'));
  EXPECT_EQ(runner->ConnectId(), std::string(255, '7'));
}

TEST_F(TWebRunnerTest, TheMessagePageReloadsFromTheRequestsScriptAndQuery) {
  auto runner = MakeComponent<TWebRunner>();
  runner->SetScriptUrl("/cgi-bin/tralvo.exe");
  runner->SetQueryString("Ostrel0417:Home:12:");
  EXPECT_EQ(runner->ScriptFileName(), "tralvo.exe");
  // The refresh address repeats the whole query and takes its delay from the 2 of "loop2"; the
  // stop link keeps only what stands before the first colon.
  EXPECT_EQ(runner->RunnerMessagePage("Switching.", "loop2"),
            "\r\n<META HTTP-EQUIV=\"Refresh\" CONTENT=\"2;URL=/cgi-bin/tralvo.exe?"
            "Ostrel0417:Home:12:\">\r\n"
            "<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n"
            "<A HREF=/cgi-bin/tralvo.exe?Ostrel0417>Stop reloading.</A><br><br>"
            "Switching.\r\n</BODY>\r\n</HTML>\r\n");
}

}  // namespace
}  // namespace tralvo
