/*
 * Builds the class table once, on first use, without adding properties.
 */
#include "base/TDataModule.h"

namespace tralvo {

const ClassInfo& TDataModule::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TDataModule>("TDataModule", &TComponent::StaticClass()).Creator().Build();
  return info;
}

}  // namespace tralvo
