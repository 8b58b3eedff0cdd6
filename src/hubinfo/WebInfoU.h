// The hub information: the one component per process that finds the hub
// configuration file, holds its TRALVO section, owns the sessions directory
// and its naming mask, prepares the desktop test samples, reads the setups
// and servers, and keeps the registries of this process's open
// applications, pages, actions and sessions.
//   TWebBasicInfo   hub values, sessions directory, samples
//   TWebSorterInfo  setups, servers, open sessions
//   TWebInfo        open applications, pages and actions, saved states
// Every other part reads hub settings through HubInfo(). Main thread only.
//
// Registries. A component is filed by its class chain, tested by class name
// (ClassInfo parents), so that the classes filed here need not exist below
// this layer: TWebApp -> WebOpenApps, TWebBasicPage -> WebOpenPages,
// TWebAction -> WebOpenActions, TWebActionNoSaveState ->
// WebOpenActionsNoSaveState (first match in that order), TKwSession ->
// WebOpenSessions. Components owned by the hub information's owner are
// filed when they are inserted; any other registers itself
// (RegisterOpenComponent after its update, or AddOpenComponent). The hub
// information hears of every filed component's destruction, so no entry
// outlives its component. Entry names follow the components' names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/OpenComponentRegistry.h"
#include "base/webinifl.h"
#include "hubinfo/WebCList.h"

namespace tralvo {

inline constexpr std::string_view kHubSection = "TRALVO";
inline constexpr std::string_view kNoSetup = "(blank)";
inline constexpr std::string_view kDefaultSessionsMask = "*.var";

class TWebBasicInfo : public TWebIniLink {
 public:
  explicit TWebBasicInfo(TComponent* owner);
  ~TWebBasicInfo() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The first one made becomes HubInfo(); each moves itself first among its
  // owner's components so that it loads and updates before its siblings.
  void AfterConstruction() override;
  // After loading, a second one (outside design mode) warns through
  // ShowStartupWarning.
  void Loaded() override;

  // name.SetupId while a setup is active and that value is not empty, else name.
  std::string ReadHubValue(std::string_view name) const;
  bool ReadHubBool(std::string_view name) const { return TextIsTrue(ReadHubValue(name)); }
  // Sets name.SetupId while a setup is active (an empty value also removes
  // the plain name), else name. An empty value removes the entry. Only the
  // list in memory changes; SaveHubValues writes it back.
  void WriteHubValue(std::string_view name, std::string_view value);
  // Writes WebDefaults back to TRALVO of the file it was read from. False
  // (with the reason as Status) when that failed; a read-only file is left
  // alone and counts as success.
  bool SaveHubValues();

  // The active setup; empty for none. The first read takes SetupId from
  // WebDefaults and holds it.
  std::string SetupId() const;
  // "(blank)" (or "") clears the setup; the value is also set as SetupId in WebDefaults.
  void SetSetupId(const std::string& setupId);

  // The hub's directory and the sessions directory, with trailing delimiters.
  const std::string& HubDirectory() const { return hubDirectory_; }
  const std::string& SessionsDir() const { return sessionsDir_; }
  const std::string& SessionsLog() const { return sessionsLog_; }
  bool SessionsDebug() const { return sessionsDebug_; }
  // The current mask; empty until the first update applied one.
  std::string SessionsMask() const { return sessionsMask_.value_or(std::string()); }
  // Applies a mask that differs from the current one: "*.var" when empty,
  // written as SessionsMask, and the sessions directory brought into its
  // layout (only while a sessions directory exists).
  void SetSessionsMask(const std::string& mask);

  // Empty unless updated or updating; else the sessions directory and the
  // mask applied to the number.
  std::string SessionFileName(int64_t sessionNumber) const;
  // True when the file SessionFileName names was deleted.
  bool DeleteSessionFile(int64_t sessionNumber) const;
  // Runner, CgiHttp and CgiPath all have values.
  bool HasRunnerInfo() const;

  // The application configuration file of an AppID: empty unless updated;
  // the APPINI switch when the command line has it (its value, even empty);
  // else AppDir\AppIni of the setups line AppID.SetupId, else AppID; an
  // AppDir beginning with "." is taken relative to IniFileName's directory.
  std::string AppIniFileOf(std::string_view appId);

  // Lets the user choose a setup; a change is saved and the component refreshed.
  void PickSetupId();
  // The entries the pick dialog offers, sorted, each once.
  std::vector<std::string> SetupChoices() const;

  // Names a file; while updated, an existing file is also recorded as
  // IniFileName under TRALVO of the default hub file (a failure becomes Status).
  void SetIniFileName(const std::string& fileName);

  TWebDefaultsList* WebDefaults() const { return webDefaults_.get(); }
  void SetWebDefaults(TWebDefaultsList* list);
  TWebStatusList* WebStatusList() const { return webStatusList_.get(); }
  void SetWebStatusList(TWebStatusList* list);
  const std::string& Status() const { return status_; }

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 protected:
  // Finds and loads the hub file and derives the directories and samples;
  // false when no hub file was found or the sessions directory was replaced.
  bool DoUpdate() override;
  // The setups list, for AppIniFileOf and the pick dialog; none here.
  virtual const TWebSetupList* Setups() const { return nullptr; }
  void ShowHubStatus(const std::string& text);

 private:
  void LoadHubSection(const std::string& hubFile);
  bool PrepareSessionsDirectory();
  void ReadSessionsSettings();
  void ApplyOutputSettings();
  void PrepareInputSample();
  void PrepareOutputSample();
  std::string SecondInstanceWarning() const;

  std::unique_ptr<TWebDefaultsList> webDefaults_;
  std::unique_ptr<TWebStatusList> webStatusList_;
  mutable std::optional<std::string> setupId_;  // nullopt: not read yet
  std::optional<std::string> sessionsMask_;     // nullopt: forgotten
  std::string hubDirectory_;
  std::string sessionsDir_;
  std::string sessionsLog_;
  bool sessionsDebug_ = false;
  std::string status_;
  bool secondInstance_ = false;
};

// The hub information of the process: the first TWebBasicInfo made, until
// it is destroyed; nullptr when there is none.
TWebBasicInfo* HubInfo();

class TWebSorterInfo : public TWebBasicInfo {
 public:
  explicit TWebSorterInfo(TComponent* owner);
  ~TWebSorterInfo() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The AppID whose setups line names the class (or, failing that, its
  // nearest parent up to TWebApp) as a whole field, the setup-specific form
  // "Class.SetupId" first; empty for classes outside TWebApp.
  std::string AppIdOfClass(const ClassInfo& appClass) const;

  TWebSetupList* WebSetups() const { return webSetups_.get(); }
  void SetWebSetups(TWebSetupList* list);
  TWebServerList* WebServers() const { return webServers_.get(); }
  void SetWebServers(TWebServerList* list);
  TWebOpenSessionsList* WebOpenSessions() const;
  void SetWebOpenSessions(TWebOpenSessionsList* list);
  int MaxOpenSessions() const { return maxOpenSessions_; }
  void SetMaxOpenSessions(int count) { maxOpenSessions_ = count; }

  // Fired before the setups file is read.
  Event<TComponent*> OnBeforeUpdate;

  void Notification(TComponent* component, Operation operation) override;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 protected:
  // The hub step, then the setups file: its name, its sample, its two sections.
  bool DoUpdate() override;
  const TWebSetupList* Setups() const override { return webSetups_.get(); }
  // Files a component by its class; true when it was added.
  virtual bool FileOpenComponent(TComponent* component);
  // Removes a component's entries from every registry.
  virtual void ForgetOpenComponent(TComponent* component);
  // Adds name (and value) with the component as object; false when listed.
  bool AddEntry(TWebStringList& list, TComponent* component, const std::string& text);

 private:
  std::string SetupsFileName();
  void LoadSetups();

  std::unique_ptr<TWebSetupList> webSetups_;
  std::unique_ptr<TWebServerList> webServers_;
  std::unique_ptr<TWebOpenSessionsList> webOpenSessions_;
  mutable uint64_t openSessionsFollowed_ = 0;  // TComponent::RenameCount() when followed
  int maxOpenSessions_ = 300;
};

class TWebInfo : public TWebSorterInfo, public TOpenComponentRegistry {
 public:
  explicit TWebInfo(TComponent* owner);
  ~TWebInfo() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool EnableSaveState() const { return enableSaveState_; }
  void SetEnableSaveState(bool enable) { enableSaveState_ = enable; }

  TWebOpenAppsList* WebOpenApps() const;
  void SetWebOpenApps(TWebOpenAppsList* list);
  TWebOpenPagesList* WebOpenPages() const;
  void SetWebOpenPages(TWebOpenPagesList* list);
  // The saved states: each action's entry becomes name=SaveState (last to
  // first). In design mode or with EnableSaveState off an empty list; the
  // registry itself is kept.
  TWebStateList* WebOpenActions();
  void SetWebOpenActions(TWebStateList* list);
  // The registry of actions with saved state, without collecting them.
  TWebStateList* OpenActions() const;
  TWebStringList* WebOpenActionsNoSaveState() const;

  // The action of that name: without saved state first, then with.
  TComponent* FindActionComponent(std::string_view name) const;
  // For a page, an action or an action without saved state: sets the entry
  // name=value, adding it (with the component) when the component has
  // none; true when it was added.
  void RegisterOpenComponent(TComponent* component, const std::string& name,
                             const std::string& value) override;
  bool RegisterOpenEntry(TComponent* component, const std::string& name, const std::string& value);
  void UnregisterOpenComponent(TComponent* component) override;
  TComponent* Module() override { return Owner(); }
  // Files any component of the registered classes (applications and
  // sessions included), as an insertion would.
  bool AddOpenComponent(TComponent* component) { return FileOpenComponent(component); }
  // Replaces the text of the page's entry when the page is listed.
  void SetOpenPageEntry(TComponent* page, const std::string& text);

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 protected:
  bool FileOpenComponent(TComponent* component) override;
  void ForgetOpenComponent(TComponent* component) override;

 private:
  // The registry for a page or an action; nullptr for other components.
  TWebStringList* CommandRegistryFor(const TComponent& component) const;

  bool enableSaveState_ = true;
  std::unique_ptr<TWebOpenAppsList> webOpenApps_;
  std::unique_ptr<TWebOpenPagesList> webOpenPages_;
  std::unique_ptr<TWebStateList> webOpenActions_;
  std::unique_ptr<TWebStringList> webOpenActionsNoSaveState_;
  mutable uint64_t openAppsFollowed_ = 0;  // TComponent::RenameCount() when followed
  mutable uint64_t openPagesFollowed_ = 0;
  mutable uint64_t openActionsFollowed_ = 0;
  mutable uint64_t openActionsNoSaveStateFollowed_ = 0;
  std::unique_ptr<TWebStateList> noSavedStates_;  // stays empty
};

// True when the class or one of its parents has that name (ignoring case).
bool ClassChainHas(const ClassInfo& info, std::string_view className);

}  // namespace tralvo
