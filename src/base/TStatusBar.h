// The model of a window's status bar: the one text the components of the
// window show their state in. Main thread only.
#pragma once

#include <string>

#include "base/TComponent.h"

namespace tralvo {

class TStatusBar : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& SimpleText() const { return text_; }
  void SetSimpleText(const std::string& text) { text_ = text; }

 private:
  std::string text_;
};

}  // namespace tralvo
