/*
 * Ties a web action to a data source and lets its update succeed only when that source and its
 * dataset are there.
 */
#include "components/WdbLink.h"

#include "base/LinkComponent.h"

namespace tralvo {

const ClassInfo& TWebDataLink::StaticClass() {
  using C = TWebDataLink;
  static const ClassInfo info =
      ClassBuilder<C>("TWebDataLink", &TWebAction::StaticClass())
          .Creator()
          .Property("WebDataSource", &C::WebDataSource, &C::SetWebDataSource)
          .Build();
  return info;
}

bool TWebDataLink::DoUpdate() {
  // The base result is held back until the end, so a missing source or dataset is reported even
  // when the base update failed.
  const bool linked = TWebAction::DoUpdate();
  if (!webDataSource_) LinkComponent(*this, webDataSource_);
  if (!webDataSource_) {
    AddActionError("WebDataSource is nil");
    return false;
  }
  if (webDataSource_->DataSet() == nullptr) {
    AddActionError("WebDataSource.dataset is nil");
    return false;
  }
  return linked;
}

void TWebDataLink::Notification(TComponent* component, Operation operation) {
  TWebAction::Notification(component, operation);
  // Clears the reference when the source is removed, so a later DoUpdate looks for a partner
  // again.
  if (operation == Operation::Remove && component == webDataSource_.get()) webDataSource_ = nullptr;
}

}  // namespace tralvo
