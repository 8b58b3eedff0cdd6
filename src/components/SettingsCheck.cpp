/*
 * Returns the first obstacle found, from a null pointer to a missing file; the null test has to
 * stay first, since the later tests call through the pointer.
 */
#include "components/SettingsCheck.h"

#include "core/WebBase.h"
#include "platform/Paths.h"

namespace tralvo {

std::string AppSettingsProblem(const TWebBasicApp* app) {
  if (app == nullptr) return "WebApp not assigned";
  if (!app->IsUpdated() && !app->IsUpdating()) return "WebApp not updated. Please refresh";
  if (app->WebIni() == nullptr) return "WebApp.WebIni not assigned";
  if (app->IniFileName().empty()) return "WebApp.IniFileName blank";
  if (!FileExists(app->IniFileName()))
    return "WebApp.IniFileName " + app->IniFileName() + " does not exist";
  return {};
}

}  // namespace tralvo
