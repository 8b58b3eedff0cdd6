/*
 * Checks how command line parameters are stored and how switches and their values are looked up in
 * them.
 */
#include "hubinfo/ProcessArguments.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

class ProcessArgumentsTest : public ::testing::Test {
 protected:
  // The parameters are shared by the whole process, so they are cleared to keep one test from
  // affecting the next.
  ~ProcessArgumentsTest() override { SetProcessArguments({}); }
  test::TempTree tree_;
};

TEST_F(ProcessArgumentsTest, SwitchesMatchIgnoringCaseWithDashForSlash) {
  const char* argv[] = {"tralvo-app", "-SERVICE", "plain", "/appini=D:\\X\\Y.ini"};
  SetProcessArguments(4, argv);
  EXPECT_EQ(ProcessArguments().size(), 3u) << "the program name is not a parameter";
  EXPECT_TRUE(HasSwitch("Service"));
  EXPECT_FALSE(HasSwitch("plain")) << "a switch needs its / or -";
  EXPECT_FALSE(HasSwitch("Serv"));
  EXPECT_EQ(SwitchValue("APPINI"), "D:\\X\\Y.ini") << "the value keeps its case";
}

TEST_F(ProcessArgumentsTest, SwitchValues) {
  // An empty string and nullopt are different answers: the first means the switch is present
  // without a value, the second that it is absent. When a switch is given twice, the first one
  // counts.
  struct Case {
    std::vector<std::string> parameters;
    std::optional<std::string> expected;
  } cases[] = {
      {{"/APPINI:C:\\a.ini"}, "C:\\a.ini"},
      {{"-AppIni=x=y"}, "x=y"},  // only the first separator counts
      {{"/APPINI"}, ""},         // there, but naming nothing
      {{"/APPINI="}, ""},
      {{"/APPINIX=a"}, std::nullopt},  // another switch
      {{"APPINI=a"}, std::nullopt},    // no / or -
      {{}, std::nullopt},
      {{"/appini=first", "/appini=second"}, "first"},
  };
  for (const Case& c : cases) {
    SetProcessArguments(c.parameters);
    EXPECT_EQ(SwitchValue("APPINI"), c.expected)
        << (c.parameters.empty() ? std::string("(none)") : c.parameters[0]);
  }
}

}  // namespace
}  // namespace tralvo
