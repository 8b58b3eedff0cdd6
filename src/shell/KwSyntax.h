// The syntax tester panel ("&KWTML Syntax Tester") and its web action
// WebAction1, which shows how a page's macro reaches an action:
//   %=WebAction1=%            "WebAction1"
//   %=WebAction1|text=%       "WebAction1|text"
//   a command for it          WebAction1 command set to "cmd".<br>
// and "Updated" when it is updated while a response is open. The two tool
// buttons expand the chunk chWebActionSyntax once (into a file and a
// message) or 1000 times (the time per expansion). Main thread only.
#pragma once

#include <string>

#include "components/weblink.h"
#include "core/WebBase.h"
#include "shell/TutParentForm.h"

namespace tralvo {

class TfmKwSyntax : public TKwToolPanel {
 public:
  using TKwToolPanel::TKwToolPanel;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebAction* WebAction1() const { return webAction1_; }

  // "WebActionSyntax": expands %=chWebActionSyntax=%, writes the text to
  // directory + "WebActionSyntax_" + the application's version + ".out"
  // (replaced; the program's directory when none is given) and shows it.
  // Returns the text; throws std::runtime_error when the file cannot be
  // written. Without an application object the text is empty.
  std::string WebActionSyntaxButton(const std::string& directory = {});
  // "Test 1000 iterations": the milliseconds of 1000 expansions divided by
  // 1000 (whole) + " ms", shown and returned.
  std::string Test1000Button();

 protected:
  void CreateComponents() override;

 private:
  void WebAction1Update(TComponent* sender);
  void WebAction1Execute(TComponent* sender);
  void WebAction1SetCommand(TComponent* sender, std::string& command);

  TWebAction* webAction1_ = nullptr;
};

// The headless message box: the text goes to the info log.
void ShowPanelMessage(const std::string& text);

}  // namespace tralvo
