// Files, chunk sources, commands as chunks and remote component calls.
#include "base/ClassInfo.h"
#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "components/weblink.h"
#include "core/webilist.h"
#include "hubinfo/WebInfoU.h"
#include "macros/WildcardMatch.h"
#include "macros/ZnRemoteCall.h"
#include "macros/znwebapp.h"
#include "platform/Paths.h"
#include "server/ExternalFiles.h"

namespace tralvo {

namespace {

std::string MissingFileText(std::string_view name) {
  return "***MISSING FILE [" + std::string(name) + "]***<br>";
}

// A name without extension gets ".HTM", or ".htm" when only that exists.
std::string WithDefaultExtension(std::string name) {
  // The upper-case extension also wins when neither file exists, so "menu" becomes "menu.htm" only
  // if that file alone is on disk, and otherwise "menu.HTM".
  if (!ExtractFileExt(name).empty()) return name;
  return name + (FileExists(name + ".HTM") || !FileExists(name + ".htm") ? ".HTM" : ".htm");
}

std::string WithoutQuotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return std::string(text);
}

}  // namespace

// Empty when there is no hub info or no setting. A relative setting counts from the hub's own
// directory, not from the working directory of the process.
std::string TznWebApp::DocumentRoot() const {
  const TWebBasicInfo* info = HubInfo();
  if (info == nullptr) return {};
  const std::string root = Trim(info->ReadHubValue("DocumentRoot"));
  if (root.empty() || IsAbsolutePath(root)) return root;
  return IncludeTrailingDelimiter(info->HubDirectory()) + root;
}

// A relative name is joined to `base`, an absolute one is taken as it stands, and both must then
// pass the same directory policy. The extension is added before Resolve, so the policy judges the
// name that would really be opened. An empty result means the caller must not send the file.
std::optional<std::string> TznWebApp::ConfinedAppFile(std::string_view name,
                                                      std::string_view base) {
  std::string path(name);
  if (!IsAbsolutePath(path) && !base.empty()) path = IncludeTrailingDelimiter(base) + path;
  const TExternalFilePolicy policy(
      {AppDefault("ChunkDir"), AppDefault("ExportDir"), AppDefault("BrandDir"), DocumentRoot()});
  return policy.Resolve(WithDefaultExtension(path));
}

void TznWebApp::Include(std::string_view file) {
  std::string name(file);
  // Each round may turn up another macro, so the lookup repeats; the bound ends a value that keeps
  // leading back to itself.
  for (int i = 0; i < kMaxIncludeLookups && name.find("%=") != std::string::npos; ++i)
    name = LookupValue(name);
  // Everything from the first comma on is dropped: "menu,x" includes "menu". Without a comma, find
  // gives npos and the whole name stays.
  name = name.substr(0, name.find(','));
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  const std::optional<std::string> path = ConfinedAppFile(name, AppDefault("ChunkDir"));
  // A file outside the application's directories reads as missing.
  if (!path) {
    output->Send(MissingFileText(WithDefaultExtension(name)));
    return;
  }
  output->SendFileName(*path);
}

void TznWebApp::SendFileMacro(std::string_view file) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  const std::string name = WithoutQuotes(file);
  std::string base = DocumentRoot();
  if (base.empty()) base = AppDefault("ChunkDir");
  // The runner sends what it is told: only a file the application may
  // show goes out, under its resolved name.
  if (const std::optional<std::string> path = ConfinedAppFile(name, base))
    output->SendFile(*path);
  else
    output->Send(MissingFileText(name));
}

void TznWebApp::SourceOrCommand(std::string_view name, std::string_view mode, bool fromCommand) {
  // A name that came in by a command must be a bare macro name and already exist as a chunk or
  // macro; others are dropped without a message.
  if (fromCommand) {
    const bool known =
        IsBareMacroName(name) && (Chunks()->IndexOfName(name) >= 0 ||
                                  (Macros() != nullptr && Macros()->IndexOfName(name) >= 0));
    if (!known) return;
  }
  if (SameText(mode, "AsChunk")) {
    // A chunk that reaches this branch again while it is being sent would recurse without end, so
    // the inner call does nothing. The flag is cleared on an exception too, or later AsChunk calls
    // would stay blocked.
    if (commandChunkRunning_) return;
    commandChunkRunning_ = true;
    try {
      SendMacro(name);
    } catch (...) {
      commandChunkRunning_ = false;
      throw;
    }
    commandChunkRunning_ = false;
    return;
  }
  if (!SameText(mode, "AsSource")) return;
  std::string text;
  // Chunks come first. The general value lookup is kept from commands, so a command can show chunk
  // text only.
  if (Chunks()->IndexOfName(name) >= 0)
    text = ChunkTextOf(name);
  else if (!fromCommand)
    text = LookupValue(name);
  // A lookup that hands back the name itself found nothing, so nothing is written.
  if (text.empty() || text == name) return;
  if (TWebAppOutput* output = WebOutput(); output != nullptr && output->Buffer() != nullptr)
    output->WriteToBuffer(text);
}

bool TznWebApp::RemoteCall(std::string_view name, std::string_view command) {
  const std::string componentName = "WebDCOM_" + std::string(name);
  auto* info = dynamic_cast<TWebInfo*>(HubInfo());
  TComponent* component = info != nullptr ? info->FindActionComponent(componentName) : nullptr;
  auto* action = dynamic_cast<TWebActionNoSaveState*>(component);
  if (action == nullptr) {
    // Creating the object fails until remote calls are available; the
    // failure is the Else text's cue.
    std::string spec = LookupValue(name);
    if (spec == name) spec.clear();
    const std::string error = CreateRemoteComponent(componentName, spec);
    if (!error.empty()) WriteInfoLog(error);
    return error.empty();
  }
  // Execute may destroy the action. The reference tells whether it still exists before its Error
  // property is read; a vanished action counts as a failed call.
  const ComponentRef<TWebActionNoSaveState> alive(action);
  action->SetCommand(std::string(command));
  action->Execute();
  if (!alive) return false;
  // A missing Error property, or one that is not a string, counts as success.
  const std::optional<Value> error = ReadProperty(*action, "Error");
  const std::string* text = error ? std::get_if<std::string>(&*error) : nullptr;
  return text == nullptr || text->empty();
}

}  // namespace tralvo
