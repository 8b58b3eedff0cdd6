// The expansion engine's component side: reference kinds (Checked.X,
// Cookie.X, List.L.K ...), calls of components by name and the execution
// of web actions from ".execute" macros.
#include "base/Exception.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "components/weblink.h"
#include "core/webpage.h"
#include "hubinfo/WebInfoU.h"
#include "production/ComponentMacro.h"
#include "production/EngineScope.h"
#include "production/MacroParams.h"
#include "production/MacroText.h"
#include "production/WebSend.h"
#include "server/webserv.h"

namespace tralvo {

namespace {

// Clears the action's command however its execution ends.
class TCommandClearer {
 public:
  // A ComponentRef is kept instead of a plain reference because the component may be destroyed
  // while it executes; the destructor then finds nothing to clear.
  explicit TCommandClearer(TqkCommand& command) : command_(&command) {}
  ~TCommandClearer() {
    if (command_) command_->SetCommand({});
  }
  TCommandClearer(const TCommandClearer&) = delete;
  TCommandClearer& operator=(const TCommandClearer&) = delete;

 private:
  ComponentRef<TqkCommand> command_;
};

void JoinCommandPart(std::string& command, std::string_view part) {
  // Empty parts add no comma: joining "a", "" and "b" gives "a,b".
  if (part.empty()) return;
  if (!command.empty()) command += ",";
  command += part;
}

bool IsLabelOrEdit(const TComponent& component) {
  // The match is on any part of the class name, ignoring case, so classes with a prefix or suffix
  // around "Label" or "Edit" count too.
  const std::string name = UpperCase(component.ClassName());
  return name.find("LABEL") != std::string::npos || name.find("EDIT") != std::string::npos;
}

}  // namespace

// ---- Finding components ----------------------------------------------------------

TComponent* TWebOutputApp::FindMacroComponent(std::string_view name) const {
  // The first match wins: actions known to the hub info hide the owner's components of the same
  // name, and these hide open forms.
  if (name.empty()) return nullptr;
  if (auto* info = dynamic_cast<TWebInfo*>(HubInfo())) {
    if (TComponent* action = info->FindActionComponent(name)) return action;
  }
  if (Owner() != nullptr) {
    if (TComponent* component = Owner()->FindComponent(name)) return component;
  }
  return FindOpenForm(name);
}

// Tries the owner itself, then a sibling under the owner's owner, then the module that owns the
// hub info. A sibling that is no data module is passed over and the search goes on. Without an
// owner the hub info is not asked.
TComponent* TWebOutputApp::FindDataModule(std::string_view name) const {
  TComponent* module = Owner();
  if (module == nullptr) return nullptr;
  if (SameText(module->Name(), name)) return module;
  if (TComponent* root = module->Owner()) {
    TComponent* sibling = root->FindComponent(name);
    if (dynamic_cast<TDataModule*>(sibling) != nullptr) return sibling;
  }
  if (TWebBasicInfo* info = HubInfo();
      info != nullptr && info->Owner() != nullptr && SameText(info->Owner()->Name(), name))
    return info->Owner();
  return nullptr;
}

// Headless: no panel forms are open. The desktop shell's application class
// answers its open forms here.
TComponent* TWebOutputApp::FindOpenForm(std::string_view) const {
  return nullptr;
}

// ---- SendComponentMacro --------------------------------------------------------------

bool TWebOutputApp::SendComponentMacro(std::string_view body) {
  const TComponentMacroParts parts = ParseComponentMacro(body);
  // Reference kinds are tested before component names, so a component named "List" or "Cookie"
  // cannot be reached by a macro that starts with its name.
  if (const TReferenceKind kind = ReferenceKindOf(parts.first); kind != TReferenceKind::rkNone)
    return SendReferenceKind(static_cast<int>(kind), body);
  TComponent* component = FindMacroComponent(parts.first);
  if (component == nullptr) return false;
  // Decided once, so that the opening and closing trace calls go together; the body is copied only
  // when tracing is on.
  const bool traced = tracing_ && OnTraceComponent;
  const std::string traceText = traced ? std::string(body) : std::string();
  if (traced) Trace(OnTraceComponent, traceText, true);
  const bool handled =
      CallComponent(*component, body, parts.member, parts.index, parts.sub, parts.params);
  if (traced) Trace(OnTraceComponent, traceText, false);
  return handled;
}

bool TWebOutputApp::SendReferenceKind(int kindNumber, std::string_view body) {
  const auto kind = static_cast<TReferenceKind>(kindNumber);
  const TComponentMacroParts parts = ParseComponentMacro(body);
  TWebAppOutput* output = WebOutput();
  TKwSession* session = CurrentWebSession();
  switch (kind) {
    case TReferenceKind::rkDataModule:
    case TReferenceKind::rkForm: {
      // In "DataModule.Main.Title" the member "Main" names the container and the index "Title" the
      // component looked up in it. A missing container or component returns false, so the macro
      // counts as not handled.
      TComponent* container = kind == TReferenceKind::rkDataModule ? FindDataModule(parts.member)
                                                                   : FindOpenForm(parts.member);
      TComponent* component =
          container != nullptr ? container->FindComponent(parts.index) : nullptr;
      if (component == nullptr) return false;
      return CallComponent(*component, body, parts.index, {}, parts.sub, parts.params);
    }
    case TReferenceKind::rkChecked: {
      const std::string yesNo = AppDefault("YesNoString");
      // "Yes,No" gives "Yes" for a checked name and "No" otherwise. Without a comma the whole text
      // stands for checked, and unchecked writes an empty text.
      const size_t comma = yesNo.find(',');
      const std::string yes = yesNo.substr(0, comma);
      const std::string no = comma == std::string::npos ? std::string() : yesNo.substr(comma + 1);
      WriteExpanded(IsCheckedName(parts.rest) ? yes : no);
      return true;
    }
    case TReferenceKind::rkCookie: {
      // A cookie is the surfer's text: written as it is, never expanded.
      if (TWebServerCustom* server = RequestServer())
        WriteLiteral(server->Cookies()->ValueOf(parts.rest));
      return true;
    }
    case TReferenceKind::rkList:
    case TReferenceKind::rkTextArea:
    case TReferenceKind::rkTextBr: {
      // The reference is expanded before it is cut, so the area name and the key may themselves
      // come from macros. "Colors.red" writes the value of "red" in the area "Colors", while
      // "Colors" alone sends the whole list. TextBr sends the whole list in either case.
      const std::string reference = ExpandString(parts.rest);
      const size_t dot = reference.find('.');
      const std::string areaName = reference.substr(0, dot);
      const TWebListCollection* areas = session != nullptr ? session->TextAreas() : nullptr;
      const TWebListCollectionItem* area = areas != nullptr ? areas->Find(areaName) : nullptr;
      // An unknown area still counts as handled and writes nothing.
      if (area == nullptr || output == nullptr) return true;
      if (kind == TReferenceKind::rkTextBr)
        output->SendListBr(area->List());
      else if (dot != std::string::npos)
        WriteExpanded(area->List().ValueOf(reference.substr(dot + 1)));
      else
        output->SendList(area->List(), false);
      return true;
    }
    case TReferenceKind::rkAppDefault:
      // The whole rest is the name, further dots included; it is not cut into member and index
      // here.
      WriteExpanded(AppDefault(parts.rest));
      return true;
    case TReferenceKind::rkPageDefault:
      WriteExpanded(CurrentPageDefault(parts.rest));
      return true;
    case TReferenceKind::rkNone:
      break;
  }
  return false;
}

// Tries the ways to answer in a fixed order: a property named by member, a web command, a plain
// command, then the text of a label or edit. A property that exists but is not sent falls through
// to the later ways.
bool TWebOutputApp::CallComponent(TComponent& component, std::string_view body,
                                  std::string_view member, std::string_view index,
                                  std::string_view sub, std::string_view params) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return false;
  if (!member.empty() && component.ClassType().FindProperty(member) != nullptr &&
      output->SendPropertyText(&component, member, index))
    return true;
  // This test must stay before the one for TqkCommand: a web command is a TqkCommand as well and
  // would otherwise only have its command set.
  if (dynamic_cast<TWebCommand*>(&component) != nullptr)
    return CallCommandComponent(component, body, member, index, sub, params);
  if (auto* command = dynamic_cast<TqkCommand*>(&component)) {
    // A plain command only takes the parameters as its command and is not executed here; empty
    // parameters leave the old command in place.
    if (!params.empty()) command->SetCommand(std::string(params));
    return true;
  }
  if (member.empty() && IsLabelOrEdit(component)) {
    // Caption is preferred to Text. The first of the two that the class has decides the result,
    // even when sending it fails.
    for (std::string_view property : {"Caption", "Text"})
      if (component.ClassType().FindProperty(property) != nullptr)
        return output->SendPropertyText(&component, property);
  }
  return false;
}

bool TWebOutputApp::CallCommandComponent(TComponent& component, std::string_view body,
                                         std::string_view member, std::string_view index,
                                         std::string_view sub, std::string_view params) {
  // The cast is unchecked: the caller must have made sure that component is a TWebCommand, as
  // CallComponent does.
  auto& command = static_cast<TWebCommand&>(component);
  auto* action = dynamic_cast<TWebActionNoSaveState*>(&component);
  try {
    // Set even when empty, so that no parameter of an earlier call remains. The RunAction calls
    // below pass an empty htmlParam, which leaves this value in place.
    if (action != nullptr) action->SetHtmlParam(std::string(params));
    if (SameText(member, "Execute")) {
      WriteLiteral("AML ERROR!!" + std::string(body) + "<br>");
      if (action != nullptr) RunAction(*action, {}, {}, {}, action->Name() + ".execute");
    } else if (SameText(member, "UnUpdate")) {
      command.UnUpdate();
    } else if (SameText(member, "Update")) {
      command.Update();
    } else if (SameText(member, "Refresh")) {
      if (IsLivePage() && dynamic_cast<TWebBasicApp*>(&component) != nullptr)
        RefreshApplicationFromMacro(component);
      else
        command.Refresh();
    } else if (action != nullptr) {
      // For "Act.go:Src" the literal is "go" and the source is "Src", whose looked-up value
      // RunAction adds to the command.
      RunAction(*action, member.empty() ? index : member, sub, {},
                action->Name() + "." + std::string(sub));
    } else {
      // Created before the command is set, so the command is emptied also when Execute throws.
      TCommandClearer clearer(command);
      command.SetCommand(std::string(member.empty() ? index : member));
      command.Execute();
    }
  } catch (const EAbort&) {
    // An abort passes straight through and never reaches OnError, which could mark it as handled.
    throw;
  } catch (const std::exception& error) {
    // An exception counts as handled unless OnError clears the flag. A handled one ends here and
    // the macro still returns true; otherwise it is logged and thrown on.
    bool handled = true;
    bool redo = false;
    OnError(this, error, handled, redo);
    if (!handled) {
      if (TWebAppOutput* output = WebOutput())
        output->Log(&component, std::string("Exception ") + error.what());
      throw;
    }
  }
  return true;
}

// The order matters: the application is marked as not updated, the page so far gives way to a jump
// page, the output is closed, and only then does the refresh run. The component must be a
// TWebBasicApp, which CallCommandComponent checks before the call.
void TWebOutputApp::RefreshApplicationFromMacro(TComponent& component) {
  auto& app = static_cast<TWebBasicApp&>(component);
  app.UnUpdate();
  if (TWebAppOutput* output = WebOutput()) {
    output->ResetBuffer();
    output->SendPage(app.TheAppID() + "." + app.ApplicationHandle(),
                     "%=JUMP||" + app.TheAppID() + " is now refreshing=%.");
    if (output->Active()) output->Close();
  }
  app.Refresh();
}

// ---- Actions ---------------------------------------------------------------------------

void TWebOutputApp::ExecuteComponentMacro(std::string_view body, size_t executePosition) {
  const TExecuteMacroParts parts = ParseExecuteMacro(body, executePosition);
  auto* info = dynamic_cast<TWebInfo*>(HubInfo());
  TComponent* component = info != nullptr ? info->FindActionComponent(parts.name) : nullptr;
  if (component == nullptr && Owner() != nullptr) component = Owner()->FindComponent(parts.name);
  auto* action = dynamic_cast<TWebActionNoSaveState*>(component);
  // A name that is unknown, or that belongs to something other than an action, is skipped without
  // output.
  if (action == nullptr) return;
  // The trace reads "Act.execute|<b>" when there is an HTML parameter but no source, else
  // "Act.Src".
  const std::string traceText =
      parts.source.empty() && !parts.htmlParam.empty()
          ? std::string(parts.name) + ".execute|" + std::string(parts.htmlParam)
          : std::string(parts.name) + "." + std::string(parts.source);
  RunAction(*action, parts.literal, parts.source, parts.htmlParam, traceText);
}

void TWebOutputApp::RunAction(TWebActionNoSaveState& action, std::string_view literal,
                              std::string_view source, std::string_view htmlParam,
                              const std::string& traceText) {
  // An action that is not up to date gets one refresh; if that does not help, it is left out
  // quietly.
  if (!action.IsUpdated()) action.Refresh();
  if (!action.IsUpdated()) return;
  // The code run by BeforeWebAction and Execute may destroy the action, so it is tested through
  // this reference before it is used again.
  const ComponentRef<TWebActionNoSaveState> alive(&action);
  TCommandClearer clearer(action);
  const std::string& requestCommand = RequestCommand();
  // Literal "go", a source whose value is "5" and the request part "top" give "go,5,top". When all
  // three inputs are empty, a command set on the action beforehand stays and is used.
  if (!literal.empty() || !source.empty() || !requestCommand.empty()) {
    std::string command;
    JoinCommandPart(command, literal);
    if (!source.empty()) JoinCommandPart(command, LookupValue(source));
    JoinCommandPart(command, CommandPartFor(action.Name(), requestCommand));
    action.SetCommand(command);
  }
  if (!htmlParam.empty()) {
    std::string param(htmlParam);
    if (!action.HtmlParamUnchanged()) CompactMacroText(param);
    action.SetHtmlParam(param);
  }
  // An action told to close is not executed and gets neither event, but the clearer still empties
  // its command.
  if (IsCommaListElement(action.Command(), "close")) return;
  BeforeWebAction(&action);
  if (!alive) return;
  const bool traced = tracing_ && OnTraceComponent;
  if (traced) Trace(OnTraceComponent, traceText, true);
  action.Execute();
  if (traced) Trace(OnTraceComponent, traceText, false);
  // AfterWebAction is left out when the action did not survive its own execution.
  if (alive) AfterWebAction(&action);
}

}  // namespace tralvo
