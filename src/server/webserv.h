// TWebServer: the request reader that the core data module makes, named
// WebServer. It publishes the typed request values for the expansion
// engine's property lookups; the layers are in cgiserv.h. Main thread only.
#pragma once

#include <string>

#include "server/cgiserv.h"

namespace tralvo {

class TWebServer : public TWebServerCustom {
 public:
  using TWebServerCustom::TWebServerCustom;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

 private:
  // What the published CGIAuthenticatedPassword shows: a mask when there is
  // a password, so that property texts never carry it.
  std::string MaskedPassword() const;
};

}  // namespace tralvo
