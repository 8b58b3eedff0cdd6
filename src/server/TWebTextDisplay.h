// A plain text view: where the request reader shows the raw input of each
// request. The desktop shell shows its text in a window; headless, it just
// holds the text. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "base/Event.h"
#include "base/TComponent.h"

namespace tralvo {

class TWebTextDisplay : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Text() const { return text_; }
  // Replaces the text and tells the window that shows it.
  void SetText(std::string text);

  // Fired after every change of the text (the desktop shell redraws).
  Event<TComponent*> OnChange;

 private:
  std::string text_;
};

}  // namespace tralvo
