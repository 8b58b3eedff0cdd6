/*
 * Connects the response output to a running application, builds the status pages for applications
 * that cannot answer, and turns object properties into response text. With an application
 * attached, raw text and the open and close steps pass through it; without one, the inherited
 * behaviour stands. Status pages go from a hub setting or built-in text through macro replacement
 * to a redirect or a sent page. Property requests look up the property by name, read its value and
 * format it, but some object values write themselves straight to the response and hand back an
 * empty string.
 */
#include "server/htmlsend.h"

#include <cstdlib>

#include "base/TextUtil.h"
#include "core/webilist.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "server/FileText.h"
#include "server/HtmlText.h"
#include "server/RunnerSettings.h"
#include "server/TWebListCollection.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TWebOpsPageId>() {
  static const EnumInfo info{"waLoading", "waSuspended", "waShutDown", "waNoneSuch"};
  return info;
}

namespace {

constexpr const char* kUndefined = "<Get.Undefined>";
// This is 1,048,576, passed to ReadRegularFile as the limit for a status page file.
constexpr size_t kLongestStatusPageFile = 1u << 20;
// Set members at position 16 and above are left out of the text, even when their bits are set.
constexpr int kSetMembersShown = 16;

const char* OpsPageHubKey(TWebOpsPageId kind) {
  switch (kind) {
    case TWebOpsPageId::waLoading:
      return "AppLoading";
    case TWebOpsPageId::waSuspended:
      return "AppSuspended";
    case TWebOpsPageId::waShutDown:
      return "AppShutDown";
    case TWebOpsPageId::waNoneSuch:
      break;
  }
  return "AppNoneSuch";
}

// Replaces every occurrence of `macro`, ignoring case.
std::string ReplaceText(std::string text, std::string_view macro, std::string_view by) {
  size_t at = 0;
  // The search resumes after the inserted text, so a replacement that contains the macro itself is
  // not expanded again and the loop ends.
  while ((at = FindText(text, macro, at)) != std::string::npos) {
    text.replace(at, macro.size(), by);
    at += by.size();
  }
  return text;
}

// Compares names from the class itself up through its parents, so the caller needs no declaration
// of the class it asks about.
bool InheritsFromName(const ClassInfo& info, std::string_view name) {
  for (const ClassInfo* c = &info; c != nullptr; c = c->Parent())
    if (SameText(c->Name(), name)) return true;
  return false;
}

// The whole trimmed text must be a decimal number: " 12 " gives 12, while "12a" and blank text
// give no value. A negative number is accepted, so callers that index with the result must check
// its range.
std::optional<int> AsInteger(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(trimmed.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return static_cast<int>(value);
}

bool IsEnumerationKind(PropertyKind kind) {
  return kind == PropertyKind::Enumeration || kind == PropertyKind::Boolean;
}

}  // namespace

TWebAppOutput::TWebAppOutput(TComponent* owner) : TWebPropertyOutput(owner) {
  SetPrologue(TWebPrologue::proHTML);
}

TWebAppOutput::~TWebAppOutput() = default;

const ClassInfo& TWebAppOutput::StaticClass() {
  using C = TWebAppOutput;
  static const ClassInfo info = ClassBuilder<C>("TWebAppOutput", &TWebPropertyOutput::StaticClass())
                                    .Creator()
                                    .EventProperty("OnOpsPage", &C::OnOpsPage)
                                    .Build();
  return info;
}

void TWebAppOutput::SendRaw(std::string_view text) {
  if (application_ == nullptr) {
    TWebPropertyOutput::SendRaw(text);
    return;
  }
  // The response must be open and have a buffer before the application sends into it, so the first
  // raw text opens it on demand.
  if (!Active() || Buffer() == nullptr) Open();
  application_->SendText(text);
}

std::string TWebAppOutput::ElapsedText() const {
  std::string text = TWebPropertyOutput::ElapsedText();
  // An empty inherited text stays empty; otherwise a page time of 12 is appended as "(12ms)",
  // provided the application has one to report.
  if (text.empty() || application_ == nullptr) return text;
  if (const std::optional<uint32_t> pageMs = application_->PageElapsedMs())
    text += "(" + std::to_string(*pageMs) + "ms)";
  return text;
}

void TWebAppOutput::BeforeOpen() {
  if (application_ != nullptr) application_->ClearSummary();
}

void TWebAppOutput::AfterOpen() {
  if (application_ != nullptr) application_->OutputOpenHook();
}

void TWebAppOutput::RunClosingHooks() {
  // The inherited hooks run first, so whatever the application's epilogue does comes after them.
  TWebPropertyOutput::RunClosingHooks();
  if (application_ != nullptr) application_->PageEpilogue();
}

std::string TWebAppOutput::ExpandUrl(std::string_view url) {
  // Text without "%=" holds no macro start, so it is returned unchanged without calling the
  // application.
  if (application_ == nullptr || url.find("%=") == std::string_view::npos) return std::string(url);
  return application_->ExpandString(url);
}

// Builds the text in a fixed order: the hub setting or the built-in page, then the choice between
// location, file and literal text, and the macros last. That order lets macros inside a page file
// be expanded as well. The result is either page text or a line starting with "LOCATION: ", which
// SendOpsPage turns into a redirect.
std::string TWebAppOutput::OpsPageText(TWebOpsPageId kind, std::string_view whereUrl,
                                       std::string_view appId) const {
  std::string text = HubValue(OpsPageHubKey(kind));
  if (text.empty()) {
    std::string phrase;
    switch (kind) {
      case TWebOpsPageId::waLoading:
        phrase = "is loading.</H2>";
        break;
      case TWebOpsPageId::waSuspended:
        phrase = "has been suspended.</H2>";
        break;
      case TWebOpsPageId::waShutDown:
        // Without an application there is no restart address to ask for, so the link gets "()" in
        // its place.
        phrase = "has been shutdown.</H2><p><b><A HREF=\"" +
                 (application_ != nullptr ? application_->RestartURL() : std::string("()")) +
                 "\">Click here</A> to restart the application.</b>";
        break;
      case TWebOpsPageId::waNoneSuch:
        phrase = "is not running.</H2>";
        break;
    }
    std::string body = "<H2>The WebApp";
    // The id is optional and shown in upper case: "demo" with waLoading reads "The WebApp DEMO is
    // loading."
    if (!appId.empty()) body += " " + UpperCase(appId);
    // The macros are written into the built-in page unexpanded; the replacements at the end of the
    // method fill them in, just as for a configured page.
    body += " " + phrase +
            "<p><b><A HREF=%=WHERE=%>Ctrl-Click here</A> to request this page again.</b><br>"
            "<br><i>Please send mail to %=ADMIN=% if there appears to be a problem.</i>";
    text = HtmlPage("|bgcolor=\"#FFFFFF\"", body);
  }

  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  bool isLocation = false;
  // More than five characters are needed, so a short text such as "/abc" is not taken for a
  // location. This test comes before the file test, so "/down.htm" becomes a redirect and not a
  // file to read.
  if (text.size() > 5 &&
      (text[0] == '/' || StartsText("HTTP://", text) || StartsText("HTTPS://", text))) {
    text = "LOCATION: " + text;
    isLocation = true;
  } else if (text[0] != '<' &&
             (EndsText(".HTM", text) || EndsText(".HTML", text) || EndsText(".TXT", text))) {
    const std::string hubFile = HubValue("hub.ini");
    // A name starting with a backslash is used as it stands; any other is taken relative to the
    // folder of the hub.ini path.
    const std::string path = text[0] == '\\' ? text : ExtractFilePath(hubFile) + text;
    // If no content comes back, the configured text itself stays as the page text.
    if (std::optional<std::string> content =
            ReadRegularFile(NativePath(path), kLongestStatusPageFile))
      text = std::move(*content);
  }
  std::string administrator = ReadRunnerSetting(kRunnerAdministrator);
  if (administrator.empty()) administrator = "Administrator";
  // The where-URL comes from the surfer's request: inside a page it is
  // encoded so that it cannot open tags; a location line loses CR and LF
  // in Redirect.
  const std::string where = isLocation ? std::string(whereUrl) : HtmlEncode(whereUrl);
  text = ReplaceText(std::move(text), "%=WHERE=%", where);
  text = ReplaceText(std::move(text), "%=ADMIN=%",
                     "<A HREF=\"mailto:" + administrator + "\">" + administrator + "</A>");
  text = ReplaceText(std::move(text), "%=APPID=%", isLocation ? appId : HtmlEncode(appId));
  return text;
}

void TWebAppOutput::SendOpsPage(TWebOpsPageId kind, std::string_view whereUrl,
                                std::string_view appId) {
  std::string text = OpsPageText(kind, whereUrl, appId);
  // The event runs before the location test, so the redirect decision is made on the text as it
  // stands after the handlers.
  OnOpsPage(this, kind, text);
  if (StartsText("LOCATION: ", text)) {
    RedirectLocation(text);
    return;
  }
  Open();
  if (kind == TWebOpsPageId::waShutDown)
    SendRaw(text);
  else
    WriteToBuffer(text);
  // The headers are added while the response is still open, before Close completes it.
  Headers()->Add("Expires: 0");
  Headers()->Add("#pragma: nocache");
  Close();
  // Termination comes after Close, so the shutdown page is finished before the application is told
  // to stop. With no attached application the process-wide TApplication instance is ended instead.
  if (kind == TWebOpsPageId::waShutDown) {
    if (application_ != nullptr)
      application_->TerminateApplication();
    else
      TApplication::Instance().Terminate();
  }
}

void TWebAppOutput::SendNoSuchPage(std::string_view pageId) {
  // The id is encoded once and used in both the heading argument and the body, so markup
  // characters in a requested id show as text.
  const std::string id = HtmlEncode(pageId);
  SendPage(id + "|bgcolor=\"#FFFFFF\"",
           "The Page [" + id + "] is not defined in this application, please check the URL.");
}

void TWebAppOutput::SendPageNotReady(std::string_view pageId) {
  const std::string id = HtmlEncode(pageId);
  SendPage(id + "|bgcolor=\"#FFFFFF\"", "The Page [" + id + "] is not ready to run!");
}

// A null instance and an unknown property both give the undefined marker instead of an error.
std::string TWebAppOutput::PropertyText(TPersistent* instance, std::string_view property) {
  if (instance == nullptr) return kUndefined;
  const PropertyInfo* info = instance->ClassType().FindProperty(property);
  if (info == nullptr) return kUndefined;
  return PropertyText(*instance, *info);
}

// Returns the value as text, but an object property can have side effects: an action is executed,
// and a cycle list, string list or list collection is sent directly while the result is empty.
// Callers may therefore send the result without writing the object twice, but must not call this
// merely to look at a value.
std::string TWebAppOutput::PropertyText(TPersistent& instance, const PropertyInfo& property) {
  const PropertyInfo* info = &property;
  if (!info->read) return kUndefined;
  Value value;
  try {
    value = info->read(instance);
  } catch (const std::exception&) {
    // A Float whose reader throws shows as blank; any other kind shows the undefined marker.
    return info->kind == PropertyKind::Float ? std::string() : std::string(kUndefined);
  }
  switch (info->kind) {
    case PropertyKind::Integer:
    case PropertyKind::Int64:
      if (const int64_t* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
      return kUndefined;
    case PropertyKind::Boolean:
      if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "True" : "False";
      return kUndefined;
    case PropertyKind::Enumeration:
      // The ordinal can be named only when the property carries its enum table.
      if (const int64_t* ordinal = std::get_if<int64_t>(&value); ordinal && info->enumInfo)
        return info->enumInfo->NameOf(*ordinal);
      return kUndefined;
    case PropertyKind::Float:
    case PropertyKind::DateTime:
      return ValueText(*info, value);
    case PropertyKind::String:
      if (const std::string* text = std::get_if<std::string>(&value)) return *text;
      return kUndefined;
    case PropertyKind::Set: {
      const int64_t* bits = std::get_if<int64_t>(&value);
      if (bits == nullptr || info->enumInfo == nullptr) return kUndefined;
      std::string names;
      for (int member = 0; member < kSetMembersShown && member < info->enumInfo->Count();
           ++member) {
        // Bit n stands for member n, so the value 5 (binary 101) lists members 0 and 2, joined by
        // a comma. The unsigned cast keeps the shift free of sign effects.
        if (((static_cast<uint64_t>(*bits) >> member) & 1u) == 0) continue;
        if (!names.empty()) names += ',';
        names += info->enumInfo->NameOf(member);
      }
      return names;
    }
    case PropertyKind::Method: {
      const std::string* handler = std::get_if<std::string>(&value);
      // An assigned handler shows as "Code:" and its name; an unassigned one shows as empty text.
      return handler != nullptr && !handler->empty() ? "Code:" + *handler : std::string();
    }
    case PropertyKind::Object:
      break;
  }
  TPersistent* const* objectValue = std::get_if<TPersistent*>(&value);
  TPersistent* object = objectValue != nullptr ? *objectValue : nullptr;
  if (object == nullptr) return {};
  // Both the class name and the cast must match; otherwise the object goes on to the tests below.
  if (InheritsFromName(object->ClassType(), "TWebActionNoSaveState")) {
    if (auto* action = dynamic_cast<TqkAction*>(object)) {
      action->Execute();
      // The status bar's text wins; the Status property is consulted only when there is no bar,
      // and counts only if it holds a string.
      if (TStatusBar* bar = action->StatusBar()) return bar->SimpleText();
      std::optional<Value> status = ReadProperty(*action, "Status");
      if (status && std::holds_alternative<std::string>(*status))
        return std::get<std::string>(*status);
      return {};
    }
  }
  if (auto* cycle = dynamic_cast<TWebCycleList*>(object)) {
    Send(cycle->Next());
    return {};
  }
  if (auto* list = dynamic_cast<TStringList*>(object)) {
    SendListBr(*list);
    return {};
  }
  if (auto* collection = dynamic_cast<TWebListCollection*>(object)) {
    Send(collection->SummaryText());
    return {};
  }
  // An object of no specially handled type is represented by its class name.
  return object->ClassName();
}

std::string TWebAppOutput::ListLine(const TStringList& list, std::string_view index) const {
  const auto* named = dynamic_cast<const TWebStoreList*>(&list);
  auto valueOf = [&](std::string_view name) -> std::string {
    // A TWebStoreList does its own lookup; any other list is scanned from the top, so the first of
    // several equal names wins.
    if (named != nullptr) return named->ValueOf(name);
    for (int i = 0; i < list.Count(); ++i)
      if (SameText(NameOfLine(list[i]), name)) return std::string(ValueOfLine(list[i]));
    return {};
  };
  auto inRange = [&](std::optional<int> line) {
    return line && *line >= 0 && *line < list.Count();
  };

  std::optional<int> line;
  if (const size_t caret = index.find('^'); caret != std::string_view::npos) {
    const std::string_view before = index.substr(0, caret);
    const std::optional<int> first = AsInteger(before);
    line = AsInteger(inRange(first) ? list[*first] : valueOf(before));
  } else {
    line = AsInteger(index);
  }
  if (inRange(line)) return list[*line];
  // Reached when no usable line number came out, including a number outside the list, so the
  // entire index is then tried as a name. An unknown name in a plain list gives empty text.
  return valueOf(index);
}

// False means a null instance or an unknown property; an unreadable property still counts as found
// and yields the undefined marker.
bool TWebAppOutput::GetPropertyTextOf(TPersistent* instance, std::string_view name,
                                      std::string& text, std::string_view index) {
  if (instance == nullptr) return false;
  const PropertyInfo* info = instance->ClassType().FindProperty(name);
  if (info == nullptr) return false;
  return GetPropertyTextOf(*instance, *info, text, index);
}

bool TWebAppOutput::GetPropertyTextOf(TPersistent& instance, const PropertyInfo& info,
                                      std::string& text, std::string_view index) {
  // The index matters only for a property that holds a string list, where it picks one line. In
  // other cases it is ignored and the whole property is formatted, which may send an object's
  // content directly.
  if (info.kind == PropertyKind::Object && !index.empty() && info.read) {
    const Value value = info.read(instance);
    if (TPersistent* const* object = std::get_if<TPersistent*>(&value)) {
      if (const auto* list = dynamic_cast<const TStringList*>(*object)) {
        text = ListLine(*list, index);
        return true;
      }
    }
  }
  text = PropertyText(instance, info);
  return true;
}

bool TWebAppOutput::SendPropertyText(TPersistent* instance, std::string_view name,
                                     std::string_view index) {
  bool value = true;
  bool proceed = true;
  // The handler receives the instance by reference and may replace it, so the null check and
  // property lookup must follow the event. Clearing either flag stops the output and makes the
  // method return false.
  OnSendProperty(this, instance, std::string(name), value, proceed);
  if (!value || !proceed || instance == nullptr) return false;
  const PropertyInfo* info = instance->ClassType().FindProperty(name);
  if (info == nullptr) return false;
  std::string text;
  if (info->kind == PropertyKind::Object && !index.empty() && info->read) {
    const Value objectValue = info->read(*instance);
    TPersistent* const* object = std::get_if<TPersistent*>(&objectValue);
    // For an object that is not a string list, the index names a property of that object: name
    // "Font" with index "Size" sends the Size of the Font object. String lists skip this and have
    // the index resolved as a line below.
    if (object != nullptr && *object != nullptr && dynamic_cast<TStringList*>(*object) == nullptr) {
      if (!GetPropertyTextOf(*object, index, text)) return false;
      Send(text);
      return true;
    }
  }
  if (!GetPropertyTextOf(*instance, *info, text, index)) return false;
  Send(text);
  return true;
}

// A shortcut for callers that already hold the property row: it saves the lookup by name unless a
// handler is installed, in which case the full method runs so the event still fires.
bool TWebAppOutput::SendPropertyText(TPersistent& instance, const PropertyInfo& row,
                                     std::string_view name) {
  std::string text;
  if (!UnansweredPropertyText(instance, row, text)) return SendPropertyText(&instance, name);
  Send(text);
  return true;
}

// Returns false, leaving the text untouched, when a handler must be asked first. True means the
// text is ready to send, though it can be empty because an object property has already written
// itself to the response.
bool TWebAppOutput::UnansweredPropertyText(TPersistent& instance, const PropertyInfo& row,
                                           std::string& text) {
  // A handler may answer or replace the instance: the full way.
  if (OnSendProperty) return false;
  if (row.readText) {
    // A string needs no Value around it.
    try {
      row.readText(instance, text);
    } catch (const std::exception&) {
      text = kUndefined;
    }
  } else {
    GetPropertyTextOf(instance, row, text, {});
  }
  return true;
}

// An enumeration (Boolean included) writes nothing: its value is the truth
// of a property test, so `flag` carries it (a Boolean as it is, another
// enumeration true for any value but the first).
bool TWebAppOutput::SendPropertyOf(TPersistent* instance, std::string_view name, bool& flag) {
  // Cleared before the event, so handlers start from false and a missing property leaves no stale
  // result from the caller.
  flag = false;
  bool proceed = true;
  OnSendProperty(this, instance, std::string(name), flag, proceed);
  // A handler that stops processing has answered the request: the result is true and flag keeps
  // what the handler set.
  if (!proceed) return true;
  const PropertyInfo* info =
      instance != nullptr ? instance->ClassType().FindProperty(name) : nullptr;
  // A null instance is reported like an unknown property, as "nil.Name does not exist!".
  if (info == nullptr) {
    const std::string className = instance != nullptr ? instance->ClassName() : "nil";
    SendError(className + "." + std::string(name) + " does not exist!");
    return false;
  }
  // A property without a reader is not an error; nothing is sent and flag stays as the handlers
  // left it.
  if (!info->read) return true;
  if (IsEnumerationKind(info->kind)) {
    const Value value = info->read(*instance);
    if (const bool* b = std::get_if<bool>(&value)) flag = *b;
    // An ordinal of 0 gives false and, for example, 2 gives true; the value read here replaces a
    // flag set by a handler.
    if (const int64_t* ordinal = std::get_if<int64_t>(&value)) flag = *ordinal != 0;
    return true;
  }
  Send(PropertyText(instance, name));
  return true;
}

}  // namespace tralvo
