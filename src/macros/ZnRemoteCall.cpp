/*
 * Splits the settings line of a remote component into class, machine and parameters, and builds
 * from it the error text that RemoteCall logs when no action component exists.
 */
#include "macros/ZnRemoteCall.h"

#include "base/TextUtil.h"

namespace tralvo {

TRemoteComponentSpec ParseRemoteComponentSpec(std::string_view spec) {
  TRemoteComponentSpec result;
  const size_t first = spec.find(',');
  // Without a comma the whole line is the class identifier, and machine and parameters stay empty.
  result.classId = Trim(spec.substr(0, first));
  if (first == std::string_view::npos) return result;
  const std::string_view afterFirst = spec.substr(first + 1);
  const size_t second = afterFirst.find(',');
  result.machine = Trim(afterFirst.substr(0, second));
  if (SameText(result.machine, "localhost") || result.machine == ".") result.machine.clear();
  // Parameters are neither trimmed nor cut again, so further commas belong to them: "c,m,a,b"
  // gives "a,b".
  if (second != std::string_view::npos)
    result.parameters = std::string(afterFirst.substr(second + 1));
  return result;
}

std::string CreateRemoteComponent(std::string_view name, std::string_view spec) {
  const TRemoteComponentSpec parsed = ParseRemoteComponentSpec(spec);
  std::string where = parsed.machine.empty() ? "on this machine" : "on " + parsed.machine;
  if (parsed.classId.empty())
    return "Cannot create " + std::string(name) + ": no class identifier is configured for it";
  return "Cannot create " + std::string(name) + " (class " + parsed.classId + " " + where +
         "): this process has no automation support for remote component calls";
}

}  // namespace tralvo
