// The tool panels' base: a headless form whose client panel the main
// window shows as one of its pages, titled with the form's caption.
//   TutParentForm  caption, help context, the open-forms entry, reading
//                  its designed components, and the once-only start hook
//   TKwToolPanel   adds the status bar qkStatusBar1 and the INI link ini
//                  that the panels' components use
// A form is listed among the open forms (shell/OpenForms.h) from its
// construction until its destruction begins, so pages reach its
// components by name only while it exists. Main thread only.
#pragma once

#include <string>

#include "base/TComponent.h"
#include "base/webinifl.h"

namespace tralvo {

class TStatusBar;

class TutParentForm : public TComponent {
 public:
  using TComponent::TComponent;
  ~TutParentForm() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  void AfterConstruction() override;
  void BeforeDestruction() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int context) { helpContext_ = context; }

  // Makes the designed components and ends their loading, so those with
  // qkUpdateOnLoad update themselves, in creation order. Once.
  void ReadComponents();
  // The start-up hook the main window runs when it takes the panel as a
  // page. Once; reads the components first when that has not happened.
  void StartPanel();
  bool Started() const { return started_; }

 protected:
  virtual void CreateComponents() {}
  virtual void PanelStart() {}

 private:
  std::string caption_;
  int helpContext_ = 0;
  bool read_ = false;
  bool started_ = false;
};

class TKwToolPanel : public TutParentForm {
 public:
  using TutParentForm::TutParentForm;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TStatusBar* qkStatusBar1() const { return statusBar_; }
  TWebIniFileLink* ini() const { return ini_; }

 protected:
  void CreateComponents() override;

  // A component of the panel in its loading state, named `name`, linked to
  // the status bar and INI link when it has them.
  template <class T>
  T& MakeDesigned(std::string name) {
    T& component = Create<T>(std::move(name));
    component.BeginLoading();
    if constexpr (std::is_base_of_v<TWebBasicIniLink, T>) {
      component.SetqkOptions({TqkOption::qkUpdateOnLoad, TqkOption::qkStatusPanel});
      component.SetStatusBar(statusBar_);
      component.SetWebIni(ini_);
    }
    return component;
  }

 private:
  TStatusBar* statusBar_ = nullptr;
  TWebIniFileLink* ini_ = nullptr;
};

}  // namespace tralvo
