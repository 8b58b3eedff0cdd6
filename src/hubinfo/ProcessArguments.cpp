/*
 * Stores the command line in one function-local static vector that both setters replace whole, and
 * answers switch queries by scanning it in order. SwitchText strips the "/" or "-", so HasSwitch
 * and SwitchValue compare only the rest. A query made before the vector is set finds nothing.
 */
#include "hubinfo/ProcessArguments.h"

#include "base/TextUtil.h"

namespace tralvo {

namespace {

std::vector<std::string>& Parameters() {
  static std::vector<std::string> parameters;
  return parameters;
}

// The parameter without its leading "/" or "-"; nullopt when it has neither.
std::optional<std::string_view> SwitchText(std::string_view parameter) {
  if (parameter.empty() || (parameter[0] != '/' && parameter[0] != '-')) return std::nullopt;
  return parameter.substr(1);
}

}  // namespace

void SetProcessArguments(int argc, const char* const* argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr) parameters.emplace_back(argv[i]);
  SetProcessArguments(std::move(parameters));
}

void SetProcessArguments(std::vector<std::string> parameters) {
  Parameters() = std::move(parameters);
}

const std::vector<std::string>& ProcessArguments() {
  return Parameters();
}

bool HasSwitch(std::string_view name) {
  for (const std::string& parameter : Parameters()) {
    std::optional<std::string_view> text = SwitchText(parameter);
    if (text && SameText(*text, name)) return true;
  }
  return false;
}

std::optional<std::string> SwitchValue(std::string_view name) {
  for (const std::string& parameter : Parameters()) {
    std::optional<std::string_view> text = SwitchText(parameter);
    // StartsText lets through only text at least as long as name, so the character after it exists
    // once equal length is dealt with. "/APPINI=a.ini" gives "a.ini"; "/APPINIX=a" has "X" there
    // and is passed over.
    if (!text || !StartsText(name, *text)) continue;
    if (text->size() == name.size()) return std::string();
    const char separator = (*text)[name.size()];
    if (separator == ':' || separator == '=') return std::string(text->substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace tralvo
