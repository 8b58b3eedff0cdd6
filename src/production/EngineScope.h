// Internal to the expansion engine (not for other folders): the nesting
// guard and the raw-write scope of TWebOutputApp.
#pragma once

#include <string>
#include <string_view>

#include "production/WebSend.h"

namespace tralvo {

// One nesting level of the engine for the life of the object. At the
// deepest level nothing is entered: the depth error is written once
// instead, so a self-referencing macro or chunk ends there, and nothing
// more is entered until the outermost level is left.
class TEngineScope {
 public:
  TEngineScope(TWebOutputApp& app, std::string_view body) : app_(app) {
    if (app_.depthExceeded_ && app_.macroDepth_ > 0) return;
    if (app_.macroDepth_ >= TWebOutputApp::kMaxMacroDepth) {
      app_.depthExceeded_ = true;
      SendError(app_, "Error: Macro Depth Exceeded: [" + std::string(body) + "]");
      return;
    }
    ++app_.macroDepth_;
    entered_ = true;
  }
  ~TEngineScope() {
    if (entered_ && --app_.macroDepth_ == 0) app_.depthExceeded_ = false;
  }
  TEngineScope(const TEngineScope&) = delete;
  TEngineScope& operator=(const TEngineScope&) = delete;

  bool Entered() const { return entered_; }

  // The output's SendError with the text written as it is: an error text
  // quotes template text, which must not be expanded again.
  static void SendError(TWebOutputApp& app, const std::string& text) {
    TWebAppOutput* output = app.WebOutput();
    if (output == nullptr) return;
    const bool saved = app.rawWrites_;
    app.rawWrites_ = true;
    try {
      output->SendError(text);
    } catch (...) {
      app.rawWrites_ = saved;
      throw;
    }
    app.rawWrites_ = saved;
  }
  // Text written into the page as it is.
  static void SendRawText(TWebOutputApp& app, std::string_view text) {
    const bool saved = app.rawWrites_;
    app.rawWrites_ = true;
    try {
      app.SendText(text);
    } catch (...) {
      app.rawWrites_ = saved;
      throw;
    }
    app.rawWrites_ = saved;
  }

 private:
  TWebOutputApp& app_;
  bool entered_ = false;
};

}  // namespace tralvo
