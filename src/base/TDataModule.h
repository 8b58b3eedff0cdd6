// A data module: a non-visual container of components (the core module, the
// application module). Components owned by one start without the status
// panel option, since a data module has no status bar. Main thread only.
#pragma once

#include "base/TComponent.h"

namespace tralvo {

class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

}  // namespace tralvo
