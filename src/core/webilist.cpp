/*
 * Reads one section of a configuration file into a name=value list, writes it back, and adds the
 * field parsers and owned text buffers of the special lists. LoadSection stores link and section
 * and calls the virtual Reload, which also remembers the file name. SaveSection and EraseSection
 * take a link from LinkForWriting, point it at the remembered file and open it just for the call
 * if it is closed. The page list normalizes its lines after reading so that its getters can count
 * commas. The chunk list reads no file and keeps heap buffers in the object slots of its lines.
 */
#include "core/webilist.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/TWebException.h"
#include "base/qkaction.h"
#include "base/webinifl.h"

namespace tralvo {

namespace {

constexpr std::string_view kNotReadText = "Not read from INI file-- can not write back!";

// Closes the link on every way out when this code opened it, so that the
// file and its cross-process lock are never left held.
class OpenedHere {
 public:
  // opened_ is computed before Open(), so a link that the caller already had open stays open. With
  // nested guards only the outermost one closes.
  explicit OpenedHere(TWebIniFileLink& link) : link_(link), opened_(!link.IsOpen()) {
    if (opened_) link_.Open();
  }
  ~OpenedHere() {
    if (opened_) link_.Close();
  }
  OpenedHere(const OpenedHere&) = delete;
  OpenedHere& operator=(const OpenedHere&) = delete;

 private:
  TWebIniFileLink& link_;
  bool opened_;
};

// Keys are written to the link's current section; the caller's section comes back afterwards.
class SectionSwitch {
 public:
  SectionSwitch(TWebIniFileLink& link, const std::string& section)
      : link_(link), previous_(link.Section()) {
    link_.SetSection(section);
  }
  ~SectionSwitch() { link_.SetSection(previous_); }
  SectionSwitch(const SectionSwitch&) = delete;
  SectionSwitch& operator=(const SectionSwitch&) = delete;

 private:
  TWebIniFileLink& link_;
  std::string previous_;
};

}  // namespace

// --- TWebIniList

const ClassInfo& TWebIniList::StaticClass() {
  // Built on the first call. The parent's StaticClass() runs inside the initializer, so the
  // parent's description exists first, whatever order the classes are used in.
  static const ClassInfo info =
      ClassBuilder<TWebIniList>("TWebIniList", &TWebValueList::StaticClass()).Build();
  return info;
}

TWebIniFileLink* TWebIniList::Link() const {
  return link_.get();
}

bool TWebIniList::IsReadOnly() const {
  return link_ && link_->IsReadOnly();
}

void TWebIniList::LoadSection(TWebIniFileLink* link, std::string section) {
  // Both must be set before Reload, which takes no arguments. Reload is virtual, so a page list
  // loaded this way also gets its lines normalized.
  link_ = link;
  section_ = std::move(section);
  Reload();
}

void TWebIniList::Reload() {
  TWebIniFileLink* link = link_.get();
  if (link == nullptr || link->IniFileName().empty()) {
    Clear();
    return;
  }
  if (!SameText(fileName_, link->IniFileName())) fileName_ = link->IniFileName();
  std::vector<std::string> lines;
  if (!section_.empty()) link->ReadSection(section_, lines);  // may raise: list untouched
  Clear();
  for (std::string& line : lines) AppendRaw(std::move(line), 0);
  if (KeepsOrder()) Sort();
}

TWebIniFileLink* TWebIniList::LinkForWriting() {
  // The link from LoadSection comes first, then an owner that is itself a link. Callers must test
  // for nullptr: it means that the reason already stands in the owner's status bar and the write
  // is dropped without an exception.
  TWebIniFileLink* link = link_.get();
  if (link == nullptr) link = Cast<TWebIniFileLink>(Owner());
  if (link == nullptr) {
    if (auto* action = Cast<TqkAction>(Owner()); action != nullptr && action->StatusBar()) {
      action->SetStatus(kNotReadText);
      return nullptr;
    }
    throw TWebException::ForObject(ClassName(), "not initialized");
  }
  if (link->IniFileName().empty()) throw TWebException::ForObject(ClassName(), "no WebIni");
  return link;
}

void TWebIniList::PointLinkAtRememberedFile(TWebIniFileLink& link) const {
  // A list without a remembered file writes to whatever file the link has now. The link is not
  // turned back afterwards.
  if (!fileName_.empty() && !SameText(link.IniFileName(), fileName_)) {
    link.SetIniFileName(fileName_);
  }
}

void TWebIniList::SaveSection() {
  TWebIniFileLink* link = LinkForWriting();
  if (link == nullptr) return;
  // Comes before the read-only test and the open, since both must concern the remembered file and
  // not one the link has moved on to.
  PointLinkAtRememberedFile(*link);
  if (link->IsReadOnly()) return;
  // An empty list leaves the section alone; otherwise the section becomes
  // the entries with a value, written in one rewrite so that a crash never
  // leaves half a section in a file other processes read.
  if (Empty()) return;
  OpenedHere open(*link);
  std::vector<TIniFileLinkFile::KeyValue> entries;
  for (int i = 0; i < Count(); ++i) {
    const std::string_view value = ValueAt(i);
    // Lines without a value are left out, and as the whole section is replaced, their keys vanish
    // from the file. Lines A=1, B= and A=2 end up as the single key A=2.
    if (value.empty()) continue;
    const std::string_view name = NameAt(i);
    // A later line of the same name wins, as key-by-key writes would have it.
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const auto& entry) { return SameText(entry.first, name); });
    if (same != entries.end())
      same->second = std::string(value);
    else
      entries.emplace_back(std::string(name), std::string(value));
  }
  if (entries.empty())
    link->EraseSection(section_);
  else
    link->WriteSection(section_, entries);
}

void TWebIniList::EraseSection() {
  // Makes no read-only test of its own; TWebPageSections::SaveSection does that before calling.
  // The lines in memory stay.
  TWebIniFileLink* link = LinkForWriting();
  if (link == nullptr) return;
  PointLinkAtRememberedFile(*link);
  OpenedHere open(*link);
  link->EraseSection(section_);
}

// --- the configuration lists

const ClassInfo& TWebAppDefaultsList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppDefaultsList>("TWebAppDefaultsList", &TWebIniList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebAppEventsList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppEventsList>("TWebAppEventsList", &TWebIniList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebAppMacrosList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppMacrosList>("TWebAppMacrosList", &TWebIniList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebCycleList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebCycleList>("TWebCycleList", &TWebIniList::StaticClass()).Build();
  return info;
}

std::string TWebCycleList::Next() {
  if (Empty()) return {};
  // Lines may have been deleted since the last call.
  if (cursor_ < 0 || cursor_ >= Count()) cursor_ = 0;
  const std::string& line = (*this)[cursor_];
  // May leave the cursor at Count(); the wrap to 0 happens on the next call. Lines a=x and b=y
  // give x, y, x.
  ++cursor_;
  if (line.find('=') == std::string::npos) return line;
  return std::string(ValueOfLine(line));
}

const ClassInfo& TWebAppMediaList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppMediaList>("TWebAppMediaList", &TWebCycleList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebAppFilesList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppFilesList>("TWebAppFilesList", &TWebIniList::StaticClass()).Build();
  return info;
}

// --- TWebAppPagesList

const ClassInfo& TWebAppPagesList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppPagesList>("TWebAppPagesList", &TWebIniList::StaticClass()).Build();
  return info;
}

void TWebAppPagesList::Reload() {
  TWebIniList::Reload();
  Normalize();
}

void TWebAppPagesList::Normalize() {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = (*this)[i];
    // Blank lines, lines starting with ";" and lines that already have a comma are left alone, so
    // a second run changes nothing. An empty value holds no blank and becomes just ",".
    if (line.empty() || line.front() == ';' || line.find(',') != std::string::npos) continue;
    const std::string_view value = ValueOfLine(line);
    const std::string fields = value.find(' ') == std::string_view::npos
                                   ? std::string(value) + ","
                                   : ",,," + std::string(value);
    ReplaceText(i, std::string(NameOfLine(line)) + "=" + fields);
  }
}

std::string TWebAppPagesList::PageField(std::string_view value, int field) {
  // Skips one comma per field index, then reads up to the next one. In "main,a.htm,,Hi, all" field
  // 1 is "a.htm", field 2 is empty and field 3 is "Hi, all".
  size_t start = 0;
  for (int i = 0; i < field; ++i) {
    const size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  if (field >= 3) return std::string(value.substr(start));
  // Without a further comma find gives npos, and npos - start still covers the whole rest, so
  // substr runs to the end.
  return std::string(value.substr(start, value.find(',', start) - start));
}

std::string TWebAppPagesList::PageDestination(std::string_view pageId) const {
  return PageField(ValueOf(pageId), 0);
}

std::string TWebAppPagesList::PageExportFileName(std::string_view pageId) const {
  return PageField(ValueOf(pageId), 1);
}

std::string TWebAppPagesList::PageFlags(std::string_view pageId) const {
  return PageField(ValueOf(pageId), 2);
}

std::string TWebAppPagesList::PageDescription(std::string_view pageId) const {
  return PageField(ValueOf(pageId), 3);
}

// --- TWebAppUploadedFilesList

const ClassInfo& TWebAppUploadedFilesList::StaticClass() {
  static const ClassInfo info = ClassBuilder<TWebAppUploadedFilesList>("TWebAppUploadedFilesList",
                                                                       &TWebIniList::StaticClass())
                                    .Build();
  return info;
}

void TWebAppUploadedFilesList::AddUploadedFile(std::string_view fileName, std::string_view session,
                                               long long fileSize, std::string_view fileType,
                                               std::string_view fileSource, bool keepOnExit) {
  // The parts are joined in the order of the Column enumeration, because ColumnOf uses the
  // enumerator's number as the count of commas to skip. Size 120 and type text/plain give
  // session,120,text/plain,source,TRUE.
  std::string value(session);
  value += ',' + std::to_string(fileSize) + ',';
  value += fileType;
  value += ',';
  value += fileSource;
  value += keepOnExit ? ",TRUE" : ",FALSE";
  SetValue(fileName, value);
}

std::string TWebAppUploadedFilesList::ColumnOf(std::string_view fileName, Column column) const {
  const std::string value = ValueOf(fileName);
  size_t start = 0;
  for (int i = 0; i < static_cast<int>(column); ++i) {
    const size_t comma = value.find(',', start);
    if (comma == std::string::npos) return {};
    start = comma + 1;
  }
  return value.substr(start, value.find(',', start) - start);
}

bool TWebAppUploadedFilesList::KeepOnExit(std::string_view fileName) const {
  return SameText(ColumnOf(fileName, Column::KeepOnExit), "TRUE");
}

// --- TWebAppChunkList

const ClassInfo& TWebAppChunkList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAppChunkList>("TWebAppChunkList", &TWebValueList::StaticClass()).Build();
  return info;
}

// The base destructor cannot reach ReleaseObject of this class any more.
TWebAppChunkList::~TWebAppChunkList() {
  Clear();
}

TWebList* TWebAppChunkList::Buffer(int index) const {
  return reinterpret_cast<TWebList*>(Objects(index));
}

void TWebAppChunkList::SetBuffer(int index, std::unique_ptr<TWebList> buffer) {
  // Checked while the unique_ptr still owns the buffer: if the check raises, the buffer is freed.
  // After release() the line is the owner.
  CheckIndex(index);
  SetObject(index, reinterpret_cast<intptr_t>(buffer.release()));
}

std::string TWebAppChunkList::ChunkText(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const TWebList* buffer = Buffer(index);
  return buffer == nullptr ? std::string() : buffer->Text();
}

void TWebAppChunkList::Assign(const TStringList& source) {
  if (&source == this) return;
  Clear();
  // A source of another class gives nullptr here and only its lines are copied. Its object values
  // are not taken over, since this list would delete them as buffers.
  const auto* chunks = dynamic_cast<const TWebAppChunkList*>(&source);
  for (int i = 0; i < source.Count(); ++i) {
    AppendRaw(source[i], 0);
    const TWebList* buffer = chunks != nullptr ? chunks->Buffer(i) : nullptr;
    if (buffer == nullptr) continue;
    auto copy = std::make_unique<TWebList>(buffer->Owner(), buffer->ListName());
    copy->Assign(*buffer);
    // Count() - 1 is the line just appended, which holds only while nothing is sorted; hence the
    // Sort after the loop.
    SetBuffer(Count() - 1, std::move(copy));
  }
  if (KeepsOrder()) Sort();
}

void TWebAppChunkList::ReleaseObject(intptr_t object) {
  delete reinterpret_cast<TWebList*>(object);
}

// --- TWebPageSectionList

const ClassInfo& TWebPageSectionList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebPageSectionList>("TWebPageSectionList", &TWebIniList::StaticClass()).Build();
  return info;
}

}  // namespace tralvo
