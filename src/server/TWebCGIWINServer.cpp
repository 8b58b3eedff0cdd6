/*
 * Turns the text of one request into named line lists and prepares them for the components that
 * answer it. DoUpdate finds the text: it came with a hand-off message, lies in the input file, or
 * is replaced by a sample named by the hub. ReadRequestText cuts it into sections, refills the
 * lists and marks the posted values as unsorted. DoExecute sorts them into fields, text areas,
 * memos and cookies before the inherited processing runs, and drops the excluded names after it.
 * ComposeInputText goes the other way and writes the lists out as text.
 */
#include <exception>

#include "base/TextUtil.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "server/ExternalFiles.h"
#include "server/FileText.h"
#include "server/PostedValues.h"
#include "server/RequestDescription.h"
#include "server/cgiserv.h"

namespace tralvo {

TWebCGIWINServer::TWebCGIWINServer(TComponent* owner)
    : TWebServerBase(owner),
      cgiValues_(this, "CgiValues"),
      systemValues_(this, "SystemValues"),
      formLiterals_(this, "FormLiterals"),
      externalValues_(this, "ExternalValues"),
      extraHeaders_(this, "ExtraHeaders"),
      acceptValues_(this, "AcceptValues"),
      formFiles_(this, "FormFiles"),
      dbFields_(this, "dbFields"),
      cookies_(this, "Cookies"),
      dbMemos_("DBMemos"),
      textAreas_("TextAreas") {}

const ClassInfo& TWebCGIWINServer::StaticClass() {
  using C = TWebCGIWINServer;
  static const ClassInfo info =
      ClassBuilder<C>("TWebCGIWINServer", &TWebServerBase::StaticClass())
          .Property("AdjustForMacros", &C::AdjustForMacros, &C::SetAdjustForMacros,
                    {.defaultValue = true})
          .Property("DetectTextAreas", &C::DetectTextAreas, &C::SetDetectTextAreas,
                    {.defaultValue = false})
          .Property("ExcludeNameStem", &C::ExcludeNameStem, &C::SetExcludeNameStem,
                    {.defaultValue = std::string("_")})
          .Property("InitExternals", &C::InitExternals, &C::SetInitExternals,
                    {.defaultValue = true})
          .ReadOnly("CgiValues", &C::CgiValues, {.stored = false})
          .ReadOnly("SystemValues", &C::SystemValues, {.stored = false})
          .ReadOnly("FormLiterals", &C::FormLiterals, {.stored = false})
          .ReadOnly("ExternalValues", &C::ExternalValues, {.stored = false})
          .ReadOnly("ExtraHeaders", &C::ExtraHeaders, {.stored = false})
          .ReadOnly("AcceptValues", &C::AcceptValues, {.stored = false})
          .ReadOnly("FormFiles", &C::FormFiles, {.stored = false})
          .ReadOnly("dbFields", &C::dbFields, {.stored = false})
          .ReadOnly("Cookies", &C::Cookies, {.stored = false})
          .ReadOnly("dbMemos", &C::dbMemos, {.stored = false})
          .ReadOnly("TextAreas", &C::TextAreas, {.stored = false})
          .Build();
  return info;
}

namespace {

// Whether the lines can be put in place of the list's own: a line then
// ends as Clear and Add would leave it, with no object.
bool RefillsInPlace(const TWebIniList& list) {
  // One line with an object is enough to send the whole list through Clear and Add. An empty list
  // passes, and its lines are then simply added.
  if (list.StoreHashValue()) return false;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Objects(i) != 0) return false;
  return true;
}

// Replaces a list's lines by a section's content, in the order of the text.
// Lines end as in TStringList::SetText (CR LF, LF or CR); one pass over the
// bytes, since this runs for every section of every request. Most lines are
// the request before's: a line already in its place is left as it is.
void FillFromSection(TWebIniList& list, std::string_view content) {
  // The lines are addressed by position below and must keep the order of the text, so sorting goes
  // off before the first one is written.
  list.SetSorted(false);
  const bool inPlace = RefillsInPlace(list);
  if (!inPlace) list.Clear();
  int count = 0;
  // With A, B, C in the list and the content A, X, the first line is left alone, B becomes X, and
  // the loop at the end deletes C because count stopped at 2.
  auto put = [&list, &count, inPlace](std::string_view line) {
    if (inPlace && count < list.Count()) {
      if (list[count] != line) list.SetString(count, std::string(line));
    } else {
      list.Add(std::string(line));
    }
    ++count;
  };
  size_t start = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    put(content.substr(start, i - start));
    // CR LF is one line end, so its LF is skipped. Two LF in a row still give an empty line
    // between them.
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end is a line of its own, while content that ends with a line end
  // adds no empty line.
  if (start < content.size()) put(content.substr(start));
  while (list.Count() > count) list.Delete(list.Count() - 1);
}

}  // namespace

// The given view must stay valid for the whole call, since the sections are read from it. Text
// areas and memos are not emptied here but in SortPostedValues.
void TWebCGIWINServer::ReadRequestText(std::string_view text) {
  ShowOnDisplay(text);
  for (TWebIniList* list : {&cgiValues_, &systemValues_, &formLiterals_, &externalValues_,
                            &extraHeaders_, &acceptValues_, &formFiles_, &dbFields_})
    list->SetSorted(false);
  cookies_.SetSorted(false);
  // No section below refills this list, so the fields of the request before would otherwise stay
  // in it.
  dbFields_.Clear();

  const TRequestDescription request(text);
  // Only the two form sections pass through the macro adjustment. The qualified name is needed
  // because the property getter of the same name hides the free function. The returned string
  // lives until the FillFromSection call it is passed to has ended.
  auto posted = [this, &request](TRequestSection section) {
    const std::string_view content = request.Section(section);
    return adjustForMacros_ ? tralvo::AdjustForMacros(content) : std::string(content);
  };
  FillFromSection(cgiValues_, request.Section(TRequestSection::CGI));
  FillFromSection(systemValues_, request.Section(TRequestSection::System));
  FillFromSection(formLiterals_, posted(TRequestSection::FormLiteral));
  FillFromSection(externalValues_, posted(TRequestSection::FormExternal));
  FillFromSection(extraHeaders_, request.Section(TRequestSection::ExtraHeaders));
  FillFromSection(acceptValues_, request.Section(TRequestSection::Accept));
  FillFromSection(formFiles_, request.Section(TRequestSection::FormFile));
  // The new text needs its own sorting at the next DoExecute. The notification comes last so that
  // an override finds all the section lists filled.
  postedValuesSorted_ = false;
  RequestTextChanged();
}

// Shows the lists as they stand now, so after sorting a value appears where it was moved to. Text
// areas and memos give only names and sizes. MaskSecrets runs over the joined text, once every
// block is in it.
std::string TWebCGIWINServer::ComposeInputText() const {
  std::string text;
  auto block = [&text](std::string_view name, const std::string& content) {
    text += '[';
    text += name;
    text += "]\r\n";
    text += content;
    text += "\r\n";
  };
  block(RequestSectionName(TRequestSection::CGI), cgiValues_.Text());
  block(RequestSectionName(TRequestSection::System), systemValues_.Text());
  block(RequestSectionName(TRequestSection::FormLiteral), formLiterals_.Text());
  block(RequestSectionName(TRequestSection::FormExternal), externalValues_.Text());
  block(RequestSectionName(TRequestSection::ExtraHeaders), extraHeaders_.Text());
  block(kComposedTextAreas, textAreas_.SummaryText());
  block(kComposedDbFields, dbFields_.Text());
  block(kComposedDbMemos, dbMemos_.SummaryText());
  block(RequestSectionName(TRequestSection::Accept), acceptValues_.Text());
  block(RequestSectionName(TRequestSection::FormFile), formFiles_.Text());
  return MaskSecrets(text);
}

// Without a hub object the answer is empty, which the callers here treat as "not configured".
std::string TWebCGIWINServer::HubValue(std::string_view name) {
  TWebBasicInfo* hub = HubInfo();
  return hub != nullptr ? hub->ReadHubValue(std::string(name)) : std::string();
}

// The temporary directory is in the list in every case; a configured one is added to it and does
// not replace it.
std::vector<std::string> TWebCGIWINServer::ExternalDirectories() const {
  std::vector<std::string> directories = {TemporaryDirectory()};
  const std::string configured = HubValue(kExternalsDirKey);
  if (!configured.empty()) directories.push_back(configured);
  return directories;
}

bool TWebCGIWINServer::DoUpdate() {
  if (!TWebServerBase::DoUpdate()) return false;
  const std::string& inputName = IniFileName();
  if (FindText(inputName, "\\pipe\\") != std::string::npos ||
      FindText(inputName, "\\mailslot\\") != std::string::npos)
    return true;  // the text came with the hand-off message
  // A copy, because the sample's path may take its place below.
  std::string path = IniFileName();
  // A sample path from the hub also becomes the input file name, so later updates start from it.
  if (!FileExists(path)) {
    path = HubValue("InputSample");
    if (!path.empty()) SetIniFileName(path);
  }
  // The sample can be missing too. The request is then empty, and the display shows the composed
  // blocks in place of an empty text.
  if (path.empty() || !FileExists(path)) {
    ReadRequestText({});
    ShowOnDisplay(ComposeInputText());
    return true;
  }
  // When nothing can be read the request counts as empty, and the update still succeeds.
  const std::optional<std::string> text = ReadRegularFile(NativePath(path), kMaxRequestBytes);
  ReadRequestText(text ? std::string_view(*text) : std::string_view());
  return true;
}

void TWebCGIWINServer::DoExecute() {
  // The flag is set after the sorting, so an exception leaves it to be tried again. Sorting the
  // same text twice would first empty the text areas and memos built before.
  if (initExternals_ && !postedValuesSorted_) {
    SortPostedValues();
    postedValuesSorted_ = true;
  }
  TWebServerBase::DoExecute();
  // Runs after the inherited processing, so with the stem "_" a value named "_x" can still be read
  // while the request is answered.
  if (!excludeNameStem_.empty()) {
    formLiterals_.DeleteByPrefix(excludeNameStem_);
    externalValues_.DeleteByPrefix(excludeNameStem_);
  }
}

// Both sorters are handed the same text areas and memos, so these are cleared once, before the
// first. External values come second and may also end up in the form literals.
void TWebCGIWINServer::SortPostedValues() {
  ReadCookies(extraHeaders_, cookies_);
  textAreas_.Clear();
  dbMemos_.Clear();
  SortFormLiterals(formLiterals_, dbFields_, textAreas_, dbMemos_, detectTextAreas_);
  if (externalValues_.Empty()) return;  // resolving the directories costs system calls
  const TExternalFilePolicy policy(ExternalDirectories());
  TExternalSortOptions options;
  // The options keep only a pointer, so the policy must outlive the sorting call.
  options.policy = &policy;
  options.windowsRunner =
      FindText(cgiValues_.ValueOf(CgiKeyName(TCgiKey::Version)), "win") != std::string::npos;
  SortExternalValues(externalValues_, formLiterals_, textAreas_, dbMemos_, options);
}

}  // namespace tralvo
