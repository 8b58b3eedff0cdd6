// The framework's command components and its configuration link:
//   TWebCommand       the framework command: version, the "www" prefix,
//                     registration with the hub information, and the
//                     failure rules of the update
//   TWebIniFileLink   the framework's configuration link (default "HUB")
//   TWebBasicIniLink  a command with a configuration link WebIni, found by
//                     the partner lookup, and OnSetIniName
//   TWebIniLink       publishes IniFileName; the base of most components
// Main thread only (the update of a component with qkUpdateByThread runs on
// its worker; see updateok.h).
#pragma once

#include <string>

#include "base/IniLink.h"
#include "base/qkaction.h"

namespace tralvo {

class TWebCommand : public TqkCommand {
 public:
  using TqkCommand::TqkCommand;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  std::string Version() const { return "Tralvo32v2.017"; }
  std::string CommandPrefix() const override { return "www"; }

  // 1. With qkUpdateDenied: IsUpdatedOrUpdating, nothing else.
  // 2. Otherwise the action's update; a failure or an exception sets
  //    qkUpdateDenied and clears qkUpdateOnGet (handing the work to an
  //    update worker is no failure).
  // 3. EIniFileBlank becomes Exception "Ini file for <name> not specified."
  //    CR LF "You may need to set your APPID." CR LF <last OS error>.
  // 4. Any other exception goes to the info log
  //    ("Could not update component of class X named Y." CR LF message);
  //    the result is False.
  bool Update() override;
  // Clears qkUpdateDenied, sets qkUpdateOnGet, then the base Refresh.
  bool Refresh() override;
  // With a help file: the status "Help: <class> Class", then the topic.
  void Help() override;
  // Unregisters from the hub information.
  void BeforeDestruction() override;

 protected:
  // "Updating <name>" on the start-up status display around the set-up
  // step (not on an update worker), then the registration with the hub
  // information.
  bool RunUpdateSteps() override;

 private:
  bool registered_ = false;
};

class TWebIniFileLink : public TIniFileLink {
 public:
  using TIniFileLink::TIniFileLink;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string DefaultFileName() const override { return "HUB"; }
};

class TWebBasicIniLink : public TWebCommand {
 public:
  using TWebCommand::TWebCommand;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebIniFileLink* WebIni() const { return webIni_.get(); }
  void SetWebIni(TWebIniFileLink* link) { webIni_ = link; }

  const std::string& IniFileName() const { return iniFileName_; }
  // OnSetIniName may change the name; a different result is stored and
  // clears the updated state.
  void SetIniFileName(const std::string& fileName);

  // Links WebIni by the partner lookup.
  bool DoUpdate() override;

  // "Edit .INI File": opens IniFileName in the editor through WebIni.
  void EditIniFile();

  Event<TComponent*, std::string&> OnSetIniName;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 private:
  ComponentRef<TWebIniFileLink> webIni_;
  std::string iniFileName_;
};

class TWebIniLink : public TWebBasicIniLink {
 public:
  using TWebBasicIniLink::TWebBasicIniLink;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

}  // namespace tralvo
