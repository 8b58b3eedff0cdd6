/*
 * Turns a request's user-agent text into parsed fields and on/off flags, and packs those flags
 * into text that a later request can restore. DoExecute passes the text to SetUserAgent, whose
 * DoUpdate parses it and, when the conditions hold, runs LookupCapabilities to fill capabilities_
 * and then flags_. CapabilitiesFile keeps one indexed file in memory and rebuilds it when its
 * path, time or size differs. lookedUpThisRequest_ ties the steps together: DoExecute clears it, a
 * lookup sets it, and SettleSessionState uses it to choose between fresh flags and a waiting saved
 * state.
 */
#include "macros/BrowserInfo.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/IniLink.h"
#include "base/TextUtil.h"
#include "core/Lookup2Hash.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/webcall.h"
#include "platform/Paths.h"
#include "production/WebSend.h"
#include "server/FileText.h"
#include "server/webserv.h"

namespace tralvo {

namespace {

// A capabilities file larger than this is refused rather than read whole.
constexpr size_t kMaxCapabilitiesBytes = size_t{256} << 20;

// Only the first character decides: "1", "yes" and "True" are on, "0", "false" and "on" are off.
// The empty test must come first, since front() on an empty view is undefined.
bool IsTrueText(std::string_view value) {
  if (value.empty()) return false;
  const char first = UpCase(value.front());
  return first == '1' || first == 'J' || first == 'Y' || first == 'T';
}

// The dot appears only between two present parts: "4" and "01" give "4.01", "4" and "" give "4",
// and two empty parts give "".
std::string JoinedVersion(const std::string& major, const std::string& minor) {
  if (!major.empty() && !minor.empty()) return major + "." + minor;
  return major.empty() ? minor : major;
}

// Accepts both letter cases, so 'c' gives 12. The -1 for other characters is what ends the number
// in FlagsOfStateText.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = UpCase(c);
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

// Time and size are compared together, so a rewrite that keeps the time but alters the size still
// counts as a change.
struct FileStamp {
  std::filesystem::file_time_type time{};
  uintmax_t size = 0;
};

// Uses the error-code overloads, so a file that vanishes meanwhile gives nullopt instead of an
// exception, and a half-filled stamp never gets out.
std::optional<FileStamp> StampOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path native(NativePath(path));
  FileStamp stamp;
  stamp.time = std::filesystem::last_write_time(native, error);
  if (error) return std::nullopt;
  stamp.size = std::filesystem::file_size(native, error);
  if (error) return std::nullopt;
  return stamp;
}

}  // namespace

// The order must stay that of TBrowserFlag, because a flag's number indexes this array. The same
// texts serve as published property names and as keys into the capabilities.
const std::array<std::string_view, kBrowserFlagCount>& BrowserFlagNames() {
  static const std::array<std::string_view, kBrowserFlagCount> names = {
      "ActiveXControls", "AK",       "AOL",    "BackgroundSounds", "Beta",       "CDF",
      "Cookies",         "Crawler",  "Frames", "JavaApplets",      "JavaScript", "SK",
      "Tables",          "VBScript", "Win16"};
  return names;
}

std::string UserAgentHashOf(std::string_view userAgent) {
  // Upper-case hexadecimal, at least four digits; written by hand, since
  // every request asks for it.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t hash = Lookup2(userAgent, kLookup2Seed, 0);
  char text[8];
  // Digits are written from the end of the buffer backwards. The loop goes on while value remains
  // or fewer than four digits stand, so 0x1F becomes "001F"; a 32-bit value needs at most the
  // eight places.
  size_t start = sizeof text;
  do {
    text[--start] = kDigits[hash & 0xF];
    hash >>= 4;
  } while (hash != 0 || start > sizeof text - 4);
  return std::string(text + start, sizeof text - start);
}

std::string FlagStateText(const std::array<bool, kBrowserFlagCount>& flags) {
  unsigned bits = 0;
  // Each flag pushes the earlier ones up one bit, so flag i ends at bit 14 - i. Cookies (6) and
  // Frames (8) alone give 0x100 + 0x40, written as "140|".
  for (bool on : flags) bits = (bits << 1) | (on ? 1u : 0u);
  char text[16];
  std::snprintf(text, sizeof text, "%04X", bits);
  std::string_view digits(text);
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits) + "|";
}

std::array<bool, kBrowserFlagCount> FlagsOfStateText(std::string_view text) {
  text = text.substr(0, text.find('|'));
  // Spelled out bit by bit, so a number of any length reads without
  // overflow: the most significant bits come first.
  std::string bits;
  // Reading "140": the leading zero bits of the 1 are dropped, leaving "T", then 4 adds "FTFF" and
  // 0 adds "FFFF", nine characters in all.
  for (char c : text) {
    const int value = HexDigitValue(c);
    if (value < 0) break;
    for (int bit = 3; bit >= 0; --bit) {
      const bool on = (value >> bit) & 1;
      if (on || !bits.empty()) bits += on ? 'T' : 'F';
    }
  }
  // Restores the dropped leading zeros, so that position equals flag number. The nine characters
  // of "140" get six "F" in front, which puts the two "T" at 6 and 8 again. It also guarantees the
  // fifteen characters that the loop below indexes.
  if (bits.size() < kBrowserFlagCount) bits.insert(0, kBrowserFlagCount - bits.size(), 'F');
  std::array<bool, kBrowserFlagCount> flags{};
  for (int i = 0; i < kBrowserFlagCount; ++i) flags[i] = bits[i] == 'T';
  return flags;
}

// ---- TkwBrowserInfo ----------------------------------------------------------

TkwBrowserInfo::TkwBrowserInfo(TComponent* owner)
    : TWebAction(owner),
      browsers_(std::make_unique<TWebStoreList>(this, "Browsers")),
      capabilities_(std::make_unique<TWebStoreList>(this, "Capabilities")) {
  capabilities_->SetSorted(true);
}

TkwBrowserInfo::~TkwBrowserInfo() = default;

// The fold expression makes one Property call per index, in flag order. The accessors are
// templates on the index because a property getter takes no argument that could say which flag is
// meant.
template <int... I>
void TkwBrowserInfo::PublishFlags(ClassBuilder<TkwBrowserInfo>& builder,
                                  std::integer_sequence<int, I...>) {
  (builder.Property(std::string(BrowserFlagNames()[I]), &TkwBrowserInfo::FlagAt<I>,
                    &TkwBrowserInfo::SetFlagAt<I>, {.stored = false}),
   ...);
}

const ClassInfo& TkwBrowserInfo::StaticClass() {
  using C = TkwBrowserInfo;
  using Text = const std::string&;
  // The lambda runs once, on the first call, and all later calls share the result. DoSaveState is
  // the one property here not marked as unstored; the others come from the request or the file.
  static const ClassInfo info = [] {
    ClassBuilder<C> builder("TkwBrowserInfo", &TWebAction::StaticClass());
    builder.Creator()
        .ReadOnly("Browsers", &C::Browsers, {.stored = false})
        .ReadOnly("Capabilities", &C::Capabilities, {.stored = false})
        .Property<Text, Text>("UserAgent", &C::UserAgent, &C::SetUserAgent, {.stored = false})
        .ReadOnly("UserAgentHash", &C::UserAgentHash, {.stored = false})
        .Property<Text, Text>("Make", &C::Make, &C::SetMake, {.stored = false})
        .Property<Text, Text>("Model", &C::Model, &C::SetModel, {.stored = false})
        .Property<Text, Text>("Major", &C::Major, &C::SetMajor, {.stored = false})
        .Property<Text, Text>("Minor", &C::Minor, &C::SetMinor, {.stored = false})
        .Property<Text, Text>("Language", &C::Language, &C::SetLanguage, {.stored = false})
        .Property<Text, Text>("OS", &C::OS, &C::SetOS, {.stored = false})
        .Property<Text, Text>("Proxy", &C::Proxy, &C::SetProxy, {.stored = false})
        .Property<Text, Text>("MozMajor", &C::MozMajor, &C::SetMozMajor, {.stored = false})
        .Property<Text, Text>("MozMinor", &C::MozMinor, &C::SetMozMinor, {.stored = false})
        .ReadOnly("AnchorInQueryString", &C::AnchorInQueryString, {.stored = false})
        .ReadOnly("ExpireWithPragmaNocache", &C::ExpireWithPragmaNocache, {.stored = false})
        .ReadOnly("ShortName", &C::ShortName, {.stored = false})
        .ReadOnly("ShortName2", &C::ShortName2, {.stored = false})
        .ReadOnly("MozLevel", &C::MozLevel, {.stored = false})
        .Property<std::string, const std::string&>("IniSection", &C::IniSection, &C::SetIniSection,
                                                   {.stored = false})
        .ReadOnly("Browser", &C::Browser, {.stored = false})
        .ReadOnly("VersionString", &C::VersionString, {.stored = false})
        .ReadOnly("Platform", &C::Platform, {.stored = false})
        .Property("DoSaveState", &C::DoSaveState, &C::SetDoSaveState, {.defaultValue = true});
    PublishFlags(builder, std::make_integer_sequence<int, kBrowserFlagCount>());
    return builder.Build();
  }();
  return info;
}

// Runs the update step even when the text is unchanged, so fields set by hand since the last
// request are replaced by parsed ones.
void TkwBrowserInfo::SetUserAgent(const std::string& userAgent) {
  userAgent_ = userAgent;
  DoUpdate();
}

// The fields may have been set since, so they take the parse again.
void TkwBrowserInfo::ParseUserAgent() {
  // parsed_ tells "never parsed" from "parsed an empty text"; both strings start out empty, so
  // comparing them alone would skip the first parse of an empty user agent.
  if (!parsed_ || parsedAgent_ != userAgent_) {
    // The namespace is needed: inside the class the plain name finds this member, which takes no
    // argument.
    parsedFields_ = tralvo::ParseUserAgent(userAgent_);
    parsedAgent_ = userAgent_;
    parsed_ = true;
  }
  fields_ = parsedFields_;
}

std::string TkwBrowserInfo::ShortName2() const {
  return fields_.make + JoinedVersion(fields_.major, fields_.minor);
}

std::string TkwBrowserInfo::MozLevel() const {
  return JoinedVersion(fields_.mozMajor, fields_.mozMinor);
}

// ---- The capabilities file ---------------------------------------------------

std::string TkwBrowserInfo::IniFileName() const {
  // Evaluated anew on each call, so the answer can change when the stored file appears or
  // disappears. The name returned need not exist, which is why the callers test for the file
  // themselves.
  const std::string& stored = TWebAction::IniFileName();
  if (!stored.empty() && FileExists(stored)) return stored;
  TWebBasicInfo* hub = HubInfo();
  if (hub == nullptr) return stored;
  // The hub key is named after the class without its "T".
  return hub->ReadHubValue(ClassType().Name().substr(1) + ".IniFileName");
}

// The new name must be in place and the old index gone before Update, which may already read the
// file.
void TkwBrowserInfo::SetIniFileName(const std::string& fileName) {
  TWebAction::SetIniFileName(fileName);
  DropFile();
  Update();
}

void TkwBrowserInfo::DropFile() const {
  browsers_->Clear();
  file_.reset();
  filePath_.clear();
}

// The pointer leads into file_ and holds only until the next re-read, DropFile or Refresh, so
// callers use it at once and do not keep it.
const TBrowserCapabilitiesFile* TkwBrowserInfo::CapabilitiesFile() const {
  const std::string path = IniFileName();
  if (path.empty() || !FileExists(path)) return nullptr;
  const std::optional<FileStamp> stamp = StampOf(path);
  // An empty Browsers list also counts as outdated, so clearing that list is enough to force a new
  // read.
  const bool current = file_ && path == filePath_ && browsers_->Count() > 0 && stamp &&
                       stamp->time == fileTime_ && stamp->size == fileSize_;
  if (current) return &*file_;

  const std::optional<std::string> text = ReadRegularFile(NativePath(path), kMaxCapabilitiesBytes);
  if (!text) return nullptr;
  file_.emplace(*text);
  filePath_ = path;
  // The stamp was taken before the read. If the file changes in between, the older stamp is kept
  // here and the next call sees a difference and reads again.
  fileTime_ = stamp ? stamp->time : std::filesystem::file_time_type{};
  fileSize_ = stamp ? stamp->size : 0;

  // Added in the index's order, then sorted once: sorted insertion of
  // tens of thousands of names one by one would move them all each time.
  browsers_->Clear();
  browsers_->SetSorted(false);
  for (std::string& name : file_->SortedSectionNames()) browsers_->Add(std::move(name));
  browsers_->SetSorted(true);
  return &*file_;
}

// Called for its side effect of filling browsers_; without a readable file the list just stays
// empty. A filled list is returned without checking the file on disk.
TWebStoreList* TkwBrowserInfo::Browsers() const {
  if (browsers_->Count() == 0) CapabilitiesFile();
  return browsers_.get();
}

std::string TkwBrowserInfo::IniSection() const {
  const TBrowserCapabilitiesFile* file = CapabilitiesFile();
  if (file == nullptr) return std::string(kNoFileSection);
  return file->SectionFor(userAgent_);
}

// ---- Update, lookup and execution --------------------------------------------

bool TkwBrowserInfo::RequestStartsSession() const {
  // A refresh counts as a session start, otherwise DoUpdate would skip the lookup. A current
  // command line takes precedence over the application object.
  if (refreshing_) return true;
  if (TWebCommandLine* commandLine = CurrentCommandLine()) return commandLine->NewSession();
  TWebBasicApp* app = WebApp();
  return app != nullptr && app->NewSession();
}

bool TkwBrowserInfo::DoUpdate() {
  const bool updated = TWebAction::DoUpdate();
  // The parse needs neither the application nor the file, and what a page
  // shows of the browser must be this request's.
  ParseUserAgent();
  if (WebApp() == nullptr || (updated && RequestStartsSession())) LookupCapabilities();
  return updated;
}

void TkwBrowserInfo::LookupCapabilities() {
  // Set before the early return below, so a missing file is not tried again by SettleSessionState
  // in the same request.
  lookedUpThisRequest_ = true;
  capabilities_->Clear();
  const std::string path = IniFileName();
  const bool wanted = !userAgent_.empty() && !path.empty();
  // Without the file the flags keep their values.
  if (wanted && !FileExists(path)) return;
  // From here the flags are rewritten in every case. With no user agent, no path or an unreadable
  // file they are rebuilt from an empty list and stay marked unknown; a file without a fitting
  // section also gives an empty list, but counts as known.
  flagsKnown_ = false;
  if (wanted) {
    if (const TBrowserCapabilitiesFile* file = CapabilitiesFile()) {
      flagsKnown_ = true;
      const std::string section = file->SectionFor(userAgent_);
      if (!section.empty())
        for (const auto& [name, value] : file->EntriesOf(section))
          capabilities_->SetValue(name, value);
    }
  }
  SetFlagsFromCapabilities();
}

// Assigns every flag, so nothing of the previous browser, or of an earlier SetFlag, survives a
// lookup.
void TkwBrowserInfo::SetFlagsFromCapabilities() {
  for (int i = 0; i < kBrowserFlagCount; ++i)
    flags_[i] = IsTrueText(capabilities_->ValueOf(BrowserFlagNames()[i]));
}

bool TkwBrowserInfo::Refresh() {
  browsers_->Clear();
  file_.reset();
  // Resets refreshing_ on every way out, including an exception other than the one caught below.
  // If it stayed set, each later request would pass for a session start.
  struct Marked {
    bool& flag;
    explicit Marked(bool& f) : flag(f) { flag = true; }
    ~Marked() { flag = false; }
  } marked(refreshing_);
  try {
    return TWebAction::Refresh();
  } catch (const EIniFileBusy&) {
    return true;
  }
}

void TkwBrowserInfo::DoExecute() {
  // Cleared before the calls below, since any of them may run the lookup that sets it.
  lookedUpThisRequest_ = false;
  TWebAction::DoExecute();
  // The update links the application object; the core module never
  // updates this component on its own (no update options).
  if (!IsUpdated()) Update();
  // Tested only after the update, which is what links the application.
  if (WebApp() == nullptr) return;
  if (TWebServerCustom* server = WebServer()) SetUserAgent(server->CGIUserAgent());
}

void TkwBrowserInfo::FollowRequest() {
  if (WebApp() == nullptr) return;
  TWebServerCustom* server = WebServer();
  if (server != nullptr && server->CGIUserAgent() != userAgent_) Execute();
}

// ---- Flags and saved state ---------------------------------------------------

bool TkwBrowserInfo::Flag(TBrowserFlag flag) const {
  // The getter is const for its callers, yet may have to apply a waiting state first. Passing
  // false keeps a mere read from starting a lookup.
  if (HasPendingState()) const_cast<TkwBrowserInfo*>(this)->SettleSessionState(false);
  return flags_[static_cast<int>(flag)];
}

void TkwBrowserInfo::SettleSessionState(bool newSession) {
  // The lookup comes first because it sets lookedUpThisRequest_, and the last test in this method
  // then discards the waiting state instead of applying it over the new flags.
  if (newSession && !lookedUpThisRequest_) LookupCapabilities();
  if (!HasPendingState()) return;
  // Copied and removed before use, so the same state is not applied a second time, whether it is
  // used or discarded.
  const std::string state = SaveState();
  SetSaveState({});
  // The flags read for a new session are this surfer's; a state handed in
  // then is the template session's.
  if (!lookedUpThisRequest_) SetState(state);
}

std::string TkwBrowserInfo::GetState() const {
  if (!doSaveState_) return TWebAction::GetState();
  std::string state;
  if (browsers_->Count() > 0 || flagsKnown_) state = FlagStateText(flags_);
  state += TWebAction::GetState();
  // The list is reached through a pointer, so this const method can empty it. Browser,
  // VersionString and Platform read from the same list and must be asked before the state is
  // taken.
  capabilities_->Clear();
  return state;
}

void TkwBrowserInfo::SetState(const std::string& state) {
  if (!doSaveState_) {
    TWebAction::SetState(state);
    return;
  }
  flags_ = FlagsOfStateText(state);
  flagsKnown_ = true;
  // Only the first bar divides: "140|a|b" sets the flags from "140" and hands "a|b" on.
  // DoSaveState must be the same for saving and restoring, because when it is off the whole text
  // goes to the inherited method.
  const size_t bar = state.find('|');
  TWebAction::SetState(bar == std::string::npos ? std::string() : state.substr(bar + 1));
}

// ---- Application side ----------------------------------------------------------

TkwBrowserInfo* BrowserInfoOf(const TWebOutputApp& app) {
  // A component of another class in that place fails the cast and the search goes on among the
  // owner's components.
  if (TWebServer* server = app.WebServer())
    if (auto* info = dynamic_cast<TkwBrowserInfo*>(server->WebBrowserInfo())) return info;
  const TComponent* owner = app.Owner();
  if (owner == nullptr) return nullptr;
  return Cast<TkwBrowserInfo>(owner->FindComponentOfClass(TkwBrowserInfo::StaticClass()));
}

void RegisterBrowserInfoClass() {
  // The name must match the one given to the ClassBuilder, or a second call would not find the
  // earlier registration.
  if (ComponentClasses().Find("TkwBrowserInfo") == nullptr)
    ComponentClasses().Register(TkwBrowserInfo::StaticClass());
}

}  // namespace tralvo
