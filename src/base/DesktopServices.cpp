/*
 * Sends desktop requests to the installed services or, while that pointer is null, to a headless
 * fallback that turns help, inspector and editor requests into tab-separated info log lines. The
 * inspector's fields come from PublishedPropertyLines, which walks the class table.
 */
#include "base/DesktopServices.h"

#include "base/ClassInfo.h"
#include "base/InfoLog.h"
#include "base/TComponent.h"

namespace tralvo {

namespace {
TDesktopServices* installed = nullptr;
}

TDesktopServices& DesktopServices() {
  static THeadlessDesktop headless;
  return installed != nullptr ? *installed : headless;
}

void SetDesktopServices(TDesktopServices* services) {
  installed = services;
}

std::vector<std::string> PublishedPropertyLines(TPersistent& object) {
  std::vector<std::string> lines;
  // The table is flattened, so inherited properties come first; an unbound event has an empty
  // handler name.
  for (const PropertyInfo& property : object.ClassType().Properties())
    lines.push_back(property.name + "=" + ValueText(property, property.read(object)));
  return lines;
}

void THeadlessDesktop::ShowHelpTopic(const std::string& keyword) {
  WriteInfoLog("Help\t" + keyword + "\t(no help system)");
}

// Without a desktop the inspector's content goes to the info log, where an
// operator can still read it.
void THeadlessDesktop::ShowPropertyInspector(TComponent& component) {
  std::string text = "RTTI Info\t" + component.Name() + "(" + component.ClassName() + ")";
  // One tab-led field per property, for example "RTTI Info", "Run(TWebAction)", "Enabled=True".
  for (const std::string& line : PublishedPropertyLines(component)) text += "\t" + line;
  WriteInfoLog(text);
}

void THeadlessDesktop::EditTextFile(const std::string& editor, const std::string& fileName) {
  WriteInfoLog("Edit\t" + fileName + "\twith " + editor + " (no desktop)");
}

}  // namespace tralvo
