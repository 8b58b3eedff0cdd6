// The form element of the form-control macros.
#include "base/TextUtil.h"
#include "core/WebList.h"
#include "macros/FormControlsInternal.h"
#include "macros/webapp.h"
#include "production/MacroParams.h"
#include "production/WebSend.h"

namespace tralvo::detail {

std::string InputFormTag(TWebApp& app, std::string_view p1, std::string_view rest) {
  if (SameText(p1, "close")) return "</FORM>";
  const std::vector<std::string_view> parts = FormParts(p1, 2);
  std::string target(parts[0]), command(parts[1]);
  // CKB in the link's command makes the session settle the form's check
  // boxes when the form comes back.
  if (SameText(target, "CKB")) {
    command = command.empty() ? target : target + "," + command;
    target.clear();
  }
  if (target.empty()) target = app.GetPageID();
  const std::string url = app.GetJumpURLRandom(target, command);

  const TMacroParamSplit split = SplitMacroParam(rest, '|');
  const std::string_view options = split.first, attributes = split.rest;
  const std::string method = HasCommaElement(options, "GET") ? "GET" : "POST";
  std::string html = "<FORM method=\"" + method + "\" action=" + url;
  if (HasCommaElement(options, "multipart")) html += " enctype=\"multipart/form-data\"";
  return html + RestJoined(attributes) + ">";
}

}  // namespace tralvo::detail
