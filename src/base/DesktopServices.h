// What the component base asks of the desktop: the help system, the
// property inspector, the text editor of the "Edit" verbs and the busy mouse
// pointer. The shell installs its implementation with SetDesktopServices;
// until then (and in headless processes) the headless one answers: no help
// file, the inspector and the editor requests go to the info log, the mouse
// pointer is left alone. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tralvo {

class TComponent;
class TPersistent;

class TDesktopServices {
 public:
  virtual ~TDesktopServices() = default;
  // Empty when the application has no help file.
  virtual std::string HelpFile() const = 0;
  virtual void ShowHelpTopic(const std::string& keyword) = 0;
  // The "RTTI Info" window listing the component's published properties.
  virtual void ShowPropertyInspector(TComponent& component) = 0;
  // Opens a text file in the configured editor program.
  virtual void EditTextFile(const std::string& editor, const std::string& fileName) = 0;
  // The hourglass while a set-up step runs.
  virtual void SetBusyPointer(bool busy) = 0;
};

class THeadlessDesktop : public TDesktopServices {
 public:
  std::string HelpFile() const override { return {}; }
  void ShowHelpTopic(const std::string& keyword) override;
  void ShowPropertyInspector(TComponent& component) override;
  void EditTextFile(const std::string& editor, const std::string& fileName) override;
  void SetBusyPointer(bool) override {}
};

// Never nullptr: the installed services, else the headless ones.
TDesktopServices& DesktopServices();
// nullptr puts the headless services back. Not owned.
void SetDesktopServices(TDesktopServices* services);

// "Name=Value" for every published property, in table order (what the
// property inspector lists). Reading some properties runs their getters'
// work, as in any inspector.
std::vector<std::string> PublishedPropertyLines(TPersistent& object);

}  // namespace tralvo
