/*
 * Keeps one text, registered as a property that is not stored; SetText assigns before firing
 * OnChange, so handlers already read the new text.
 */
#include "server/TWebTextDisplay.h"

namespace tralvo {

const ClassInfo& TWebTextDisplay::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebTextDisplay>("TWebTextDisplay", &TComponent::StaticClass())
          .Creator()
          .Property("Text", &TWebTextDisplay::Text, &TWebTextDisplay::SetText, {.stored = false})
          .EventProperty("OnChange", &TWebTextDisplay::OnChange)
          .Build();
  return info;
}

void TWebTextDisplay::SetText(std::string text) {
  text_ = std::move(text);
  OnChange(this);
}

}  // namespace tralvo
