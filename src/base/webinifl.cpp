/*
 * Runs a component's update under a failure rule: a failed or raising update sets qkUpdateDenied,
 * and later Update calls then stop at that flag until it is cleared, as Refresh does. Update calls
 * RunUpdate, which reaches the overridden RunUpdateSteps and through it DoUpdate, where the
 * configuration link is looked up. A finished set-up step is followed by registration on the main
 * thread, which BeforeDestruction takes back. A changed INI file name clears the updated state, so
 * the next update works with the new name.
 */
#include "base/webinifl.h"

#include "base/DesktopServices.h"
#include "base/InRequest.h"
#include "base/InfoLog.h"
#include "base/LinkComponent.h"
#include "base/OpenComponentRegistry.h"
#include "platform/Paths.h"
#include "shell/StatusDisplay.h"

namespace tralvo {

namespace {
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEditIniVerb = "Edit .INI File|8|_INI";
}  // namespace

// --- TWebCommand

const ClassInfo& TWebCommand::StaticClass() {
  // Building the parent's ClassInfo is part of this initialiser, so the parent's table exists
  // before this one refers to it.
  static const ClassInfo info = ClassBuilder<TWebCommand>("TWebCommand", &TqkCommand::StaticClass())
                                    .Creator()
                                    .ReadOnly("Version", &TWebCommand::Version, {.stored = false})
                                    .Build();
  return info;
}

bool TWebCommand::Update() {
  if (HasOption(TqkOption::qkUpdateDenied)) return IsUpdatedOrUpdating();
  // Both options change together: the first stops Update itself, the second stops reads of the
  // updated state from starting one.
  const auto deny = [this] {
    SetOption(TqkOption::qkUpdateDenied, true);
    SetOption(TqkOption::qkUpdateOnGet, false);
  };
  try {
    // RunUpdate is called rather than the parent's Update because a bool would merge Failed with
    // HandedOver. A hand-over returns false here without denying, so the worker's own call of
    // Update still gets past the check above.
    const UpdateResult result = RunUpdate();
    if (result == UpdateResult::Failed) deny();
    return result == UpdateResult::Succeeded;
  } catch (const EIniFileBlank&) {
    // Read first, before the calls below can replace the last OS error.
    const std::string osError = LastErrorText();
    deny();
    // An exception thrown inside a handler is not caught by the handlers beside it, so this one
    // reaches the caller instead of the info log.
    throw Exception("Ini file for " + Name() + " not specified." + std::string(kCrLf) +
                    "You may need to set your APPID." + std::string(kCrLf) + osError);
  } catch (const std::exception& e) {
    deny();
    WriteInfoLog("Could not update component of class " + ClassName() + " named " + Name() + "." +
                 std::string(kCrLf) + e.what());
  } catch (...) {
    deny();
    WriteInfoLog("Could not update component of class " + ClassName() + " named " + Name() + "." +
                 std::string(kCrLf) + "unknown exception");
  }
  return false;
}

bool TWebCommand::RunUpdateSteps() {
  // Components show no status texts while a request is served: the request
  // reader is brought up to date for every request, and two texts per
  // request would each cost a hand-over to the main thread and a log line.
  const bool showsProgress = !HasOption(TqkOption::qkUpdateByThread) && !InRequest();
  if (showsProgress) ShowStatusMessage("Updating " + Name());
  bool result = false;
  try {
    result = TqkCommand::RunUpdateSteps();
  } catch (...) {
    // The text is cleared on this path too, or "Updating ..." would stay on display after a failed
    // step.
    if (showsProgress) ShowStatusMessage("");
    throw;
  }
  if (showsProgress) ShowStatusMessage("");
  // Reached whether the set-up step returned true or false, but not when it raised. On a worker
  // the call is queued, so registered_ may still be false when this method returns.
  RunOnMainThread([this] {
    if (TOpenComponentRegistry* registry = OpenComponentRegistry()) {
      registry->RegisterOpenComponent(this, Name(), "yes");
      registered_ = true;
    }
  });
  return result;
}

bool TWebCommand::Refresh() {
  // Both options must be reset before the base call, since that runs Update, which would otherwise
  // stop at qkUpdateDenied.
  SetOption(TqkOption::qkUpdateDenied, false);
  SetOption(TqkOption::qkUpdateOnGet, true);
  return TqkCommand::Refresh();
}

void TWebCommand::Help() {
  TDesktopServices& desktop = DesktopServices();
  if (desktop.HelpFile().empty()) return;
  const std::string topic = ClassName() + " Class";
  SetStatus("Help: " + topic);
  desktop.ShowHelpTopic(topic);
}

void TWebCommand::BeforeDestruction() {
  // The base comes first because it waits for a running worker, which may still be inside
  // RunUpdateSteps.
  TqkCommand::BeforeDestruction();
  if (!registered_) return;
  registered_ = false;
  if (TOpenComponentRegistry* registry = OpenComponentRegistry())
    registry->UnregisterOpenComponent(this);
}

// --- TWebIniFileLink

const ClassInfo& TWebIniFileLink::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebIniFileLink>("TWebIniFileLink", &TIniFileLink::StaticClass())
          .Creator()
          .Build();
  return info;
}

// --- TWebBasicIniLink

const ClassInfo& TWebBasicIniLink::StaticClass() {
  using C = TWebBasicIniLink;
  static const ClassInfo info = ClassBuilder<C>("TWebBasicIniLink", &TWebCommand::StaticClass())
                                    .Creator()
                                    .Property("WebIni", &C::WebIni, &C::SetWebIni)
                                    .EventProperty("OnSetIniName", &C::OnSetIniName)
                                    .Build();
  return info;
}

void TWebBasicIniLink::SetIniFileName(const std::string& fileName) {
  std::string name = fileName;
  // The handler runs on the copy, before the comparison, so it is the handler's result that
  // counts: with "a" stored, setting "b" changes nothing if the handler turns it back into "a".
  OnSetIniName(this, name);
  if (name == iniFileName_) return;
  iniFileName_ = std::move(name);
  // Comes after the store, so an OnUnUpdate handler already sees the new name.
  SetqkUpdated(false);
}

bool TWebBasicIniLink::DoUpdate() {
  if (!TWebCommand::DoUpdate()) return false;
  LinkComponent(*this, webIni_);
  return true;
}

void TWebBasicIniLink::EditIniFile() {
  if (iniFileName_.empty()) {
    SetStatus(Name() + "." + ClassName() + " IniFileName is blank.");
    return;
  }
  // The verb can be run before any update has looked up the link.
  if (!webIni_) LinkComponent(*this, webIni_);
  webIni_->EditFile(iniFileName_);
}

int TWebBasicIniLink::VerbCount() const {
  return 1 + TWebCommand::VerbCount();
}

std::string TWebBasicIniLink::VerbText(int index) const {
  if (index == 0) return std::string(kEditIniVerb);
  return TWebCommand::VerbText(index - 1);
}

void TWebBasicIniLink::RunVerb(int index) {
  // Index 0 is this class's verb; index 3, for example, reaches the parent as 2. VerbText must
  // shift in the same way, or a caption would run another verb.
  if (index == 0)
    EditIniFile();
  else
    TWebCommand::RunVerb(index - 1);
}

// --- TWebIniLink

const ClassInfo& TWebIniLink::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebIniLink>("TWebIniLink", &TWebBasicIniLink::StaticClass())
          .Creator()
          .Property<const std::string&, const std::string&>(
              "IniFileName", &TWebIniLink::IniFileName, &TWebIniLink::SetIniFileName)
          .Build();
  return info;
}

}  // namespace tralvo
