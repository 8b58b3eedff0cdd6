// TWebDataLink: a web action that works on a data source. Its update finds
// a data source by the partner lookup when none is set (making one when
// the module has none) and reports "WebDataSource is nil" or
// "WebDataSource.dataset is nil" to the application's errors. The request
// reader is the application's (the WebServer of every action). Main thread.
#pragma once

#include "components/wdbsorce.h"

namespace tralvo {

class TWebDataLink : public TWebAction {
 public:
  using TWebAction::TWebAction;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebDataSource* WebDataSource() const { return webDataSource_.get(); }
  void SetWebDataSource(TWebDataSource* source) { webDataSource_ = source; }

  void Notification(TComponent* component, Operation operation) override;

 protected:
  bool DoUpdate() override;

 private:
  ComponentRef<TWebDataSource> webDataSource_;
};

}  // namespace tralvo
