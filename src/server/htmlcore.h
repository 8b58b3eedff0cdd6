// The response output, middle layers:
//   TWebOutput          links, images, mail links, refresh tags, logging,
//                       and showing each response in the desktop shell
//   TWebPropertyOutput  OnSendProperty
// Main thread.
#pragma once

#include <string>
#include <string_view>

#include "server/htmlbase.h"

namespace tralvo {

class TPersistent;

enum class TWebOutputMethods { outQuick, outMemo, outBrowser, outBoth };
template <>
const EnumInfo& EnumInfoOf<TWebOutputMethods>();

// Where the desktop shell shows responses (the memo view, the browser view
// and their tool-button toggles). The shell installs one; headless there
// is none and nothing is shown.
class TResponseDisplay {
 public:
  virtual ~TResponseDisplay() = default;
  virtual bool MemoToggleDown() const = 0;
  virtual bool BrowserToggleDown() const = 0;
  virtual void ShowText(const std::string& text) = 0;
  virtual void ShowFileInBrowser(const std::string& fileName) = 0;
};

class TWebOutput : public TWebListOutput {
 public:
  using TWebListOutput::TWebListOutput;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Any value other than outQuick closes an open response when set.
  TWebOutputMethods ShowOutput() const { return showOutput_; }
  void SetShowOutput(TWebOutputMethods methods);
  // Not owned; nullptr headless.
  TResponseDisplay* Display() const { return display_; }
  void SetDisplay(TResponseDisplay* display) { display_ = display; }

  Event<TComponent*> OnShow;

  void SendMailto(std::string_view address, std::string_view text, bool hide);
  // Nothing for an empty src or "NONE" (any case).
  void SendImage(std::string_view src, std::string_view attributes);
  // urlAndTarget is "url-target"; the anchor is followed by the line end.
  void SendLink(std::string_view text, std::string_view urlAndTarget);
  void SendImageLink(std::string_view src, std::string_view attributes,
                     std::string_view urlAndTarget, std::string_view text);
  void SendRefresh(int seconds, std::string_view url);
  // An H2 heading "LOGGED: " + text, attributed to the object when given.
  void Log(const TPersistent* object, std::string_view text);

  // After every close: shows the response on the display when one is
  // installed and asked for.
  void ShowResponse();
  // Writes the response text to the output file (or the output sample) and
  // shows it in the browser view.
  void ShowInBrowser();

 protected:
  void AfterClose() override { ShowResponse(); }

 private:
  TWebOutputMethods showOutput_ = TWebOutputMethods::outQuick;
  TResponseDisplay* display_ = nullptr;
};

class TWebPropertyOutput : public TWebOutput {
 public:
  using TWebOutput::TWebOutput;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // (Sender, var Instance, const Text, var Value, var Continue): lets the
  // application answer or redirect property output.
  Event<TComponent*, TPersistent*&, const std::string&, bool&, bool&> OnSendProperty;
};

}  // namespace tralvo
