// The check the data components make before they read their sections of
// the application's configuration.
#pragma once

#include <string>

namespace tralvo {

class TWebBasicApp;

// Why the sections of `app`'s configuration cannot be read now; empty when
// they can. A missing file is a reason: reading through the link would
// create it, and an empty file would then pass for the application's own.
std::string AppSettingsProblem(const TWebBasicApp* app);

}  // namespace tralvo
