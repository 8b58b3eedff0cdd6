/*
 * Builds the class table once, on first use, as a descendant of the component's, and publishes the
 * text through its getter and setter.
 */
#include "base/TStatusBar.h"

namespace tralvo {

const ClassInfo& TStatusBar::StaticClass() {
  static const ClassInfo info = ClassBuilder<TStatusBar>("TStatusBar", &TComponent::StaticClass())
                                    .Creator()
                                    .Property("SimpleText", &TStatusBar::SimpleText,
                                              &TStatusBar::SetSimpleText, {.stored = false})
                                    .Build();
  return info;
}

}  // namespace tralvo
