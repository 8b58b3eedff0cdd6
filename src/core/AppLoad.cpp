// The configuration load of TWebBasicApp: DoUpdate and its steps, and
// UnUpdate, which drops what the load built.
#include <charconv>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/IniLink.h"
#include "base/LinkComponent.h"
#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "core/AppDesktop.h"
#include "core/ChunkName.h"
#include "core/ProgressLevels.h"
#include "core/WebBase.h"
#include "core/webread.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Directories.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

// Built-in values that only fill a missing plain key.
struct BuiltInDefault {
  const char* key;
  const char* value;
};
constexpr BuiltInDefault kBuiltInDefaults[] = {
    {"ImportPageHeader", "chPageHeader"}, {"ImportPageFooter", "chPageFooter"},
    {"MacroPageBegin", "<h1>-Page:"},     {"MacroChunkBegin", "<h1>-Chunk:"},
    {"MacroSectionBegin", "<h1>-Macros"}, {"MacroEndMarker", "</h1>"},
    {"MacroEndBuffer", "<hr><!-- ****"},
};

// A path text that names its own root: a drive ("X:..."), or a leading delimiter.
bool HasDriveOrRoot(std::string_view path) {
  return IsAbsolutePath(path);
}

// A path text that is taken as given: it holds a ":" anywhere or starts at a root.
bool IsRootedAnywhere(std::string_view path) {
  // Wider than the test above: "/out", "C:out" and "out:x" all count as given, while "out/x" does
  // not.
  return path.find(':') != std::string_view::npos ||
         (!path.empty() && IsPathDelimiter(path.front()));
}

std::string BeforeFirst(std::string_view text, char c) {
  // Without c in the text, find gives npos and the whole text comes back: "home.htm,a,b" cut at
  // ',' gives "home.htm", and plain "home.htm" gives the same.
  return std::string(text.substr(0, text.find(c)));
}

std::string AfterFirst(std::string_view text, char c) {
  const size_t at = text.find(c);
  // Without c the result is empty, unlike BeforeFirst, so a file line with no comma simply has no
  // options.
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

std::string BlanksToUnderscores(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

// A decimal number, blanks around it allowed; nullopt for anything else.
std::optional<long long> ParseNumber(std::string_view text) {
  const std::string_view trimmed = TrimView(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // from_chars stops at the first character it can't use, so the end check is what turns "12x"
  // into nullopt instead of 12. A value too large for long long sets the error code and is refused
  // as well.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty())
    return std::nullopt;
  return value;
}

}  // namespace

// ---- Section lookup --------------------------------------------------------

std::string TWebBasicApp::LoadAppSection(TWebIniList& list, const std::string& listSection) {
  TWebIniFileLink* link = WebIni();
  const std::string suffix = SetupSuffix();
  std::string first;
  // Tries one class prefix and leaves the rows it found in the list. With prefix "TShop", section
  // "Pages" and suffix "_b" it loads "TShop.Pages_b", then "TShop.Pages" if that was empty. The
  // first plain name is remembered as the section to fall back on, so the fallback has no suffix.
  auto tryPrefix = [&](const std::string& prefix) {
    if (prefix.empty()) return false;
    const std::string plain = prefix + "." + listSection;
    if (first.empty()) first = plain;
    if (!suffix.empty()) {
      list.LoadSection(link, plain + suffix);
      if (!list.Empty()) return true;
    }
    list.LoadSection(link, plain);
    return !list.Empty();
  };

  std::string setupClass;
  if (auto* info = dynamic_cast<TWebSorterInfo*>(WebInfo()); info && info->WebSetups()) {
    // The setups line for the application id with its suffix wins over the line for the bare id.
    // Without hub setups the class stays empty and the lookup relies on the class chain.
    if (!suffix.empty()) setupClass = info->WebSetups()->SetupClassOf(theAppId_ + suffix);
    if (setupClass.empty()) setupClass = info->WebSetups()->SetupClassOf(theAppId_);
  }
  // The class chain, then the setups line's class (tried once: it does not
  // change along the chain), then the parents of the TWebApp family.
  const ClassInfo* type = &ClassType();
  bool setupClassTried = false;
  while (type != nullptr) {
    if (tryPrefix(type->Name())) return list.Section();
    if (!setupClassTried) {
      setupClassTried = true;
      if (tryPrefix(setupClass.empty() ? type->Name() : setupClass)) return list.Section();
    }
    type = type->Parent();
    // The object's own class is tried whatever its family. Parents are tried only while TWebApp is
    // in their chain, so TWebApp itself is the last prefix and its ancestors are not looked up.
    if (type == nullptr || !ClassChainHas(*type, "TWebApp")) break;
  }
  // Nothing anywhere: the list stays empty and writes back to the class's section.
  list.LoadSection(link, first);
  return first;
}

// ---- The load --------------------------------------------------------------

bool TWebBasicApp::EnsureHubInfo() {
  TWebBasicInfo* info = WebInfo();
  if (info == nullptr) {
    TComponent* found = nullptr;
    LinkComponent(*this, found, TWebInfo::StaticClass());
    // Asked again because LinkComponent fills only the local pointer here by name; what counts is
    // whether WebInfo() now answers. If it still gives nullptr, there is no hub to update.
    info = WebInfo();
  }
  if (info == nullptr) return false;
  if (!info->IsUpdated()) info->Update();
  return info->IsUpdated();
}

// Runs the load in a fixed order: hub information, file name, sections, defaults, chunk files,
// chunk checks, pages. Later steps read what earlier ones wrote; chunk file paths, for instance,
// need the ChunkDir that ApplyDefaults completes. Problems in single lines go to the error list,
// while a missing link or a blank file name throws.
bool TWebBasicApp::DoUpdate() {
  detail::ProgressLevels progress;
  progress.Show("Updating " + Name());
  ClearAllLists();
  RefreshListEditor(*errors_);

  EnsureHubInfo();
  // An id that is already set is kept; only an empty one is looked up by class. This must come
  // before the next lines, which use the id to find the configuration file.
  if (theAppId_.empty()) {
    if (auto* sorter = dynamic_cast<TWebSorterInfo*>(WebInfo()))
      theAppId_ = sorter->AppIdOfClass(ClassType());
  }
  menuCaption_ = theAppId_;
  SetIniFileName(WebInfo() != nullptr ? WebInfo()->AppIniFileOf(theAppId_) : std::string());

  if (IsDestroying()) return false;
  if (!TWebRunnerCallStatistics::DoUpdate()) return false;

  // An application without a configuration file still counts as updated: the method returns true
  // with an empty id and the caption "(none)", and none of the sections, defaults or pages below
  // are processed.
  if (IniFileName().empty()) {
    theAppId_.clear();
    cgiUseAppId_ = false;
    menuCaption_ = "(none)";
    return true;
  }

  progress.Show("Updating");
  errors_->Clear();
  TWebIniFileLink* link = WebIni();
  if (link == nullptr) throw TWebException(this, "No configuration link");
  // Closed before it is renamed, so that the sections below are read from this application's file
  // and not from one left open earlier.
  link->Close();
  link->SetIniFileName(IniFileName());
  const std::string hubName = WebInfo() != nullptr ? WebInfo()->Name() : std::string("WebInfo");
  const std::string blankText =
      "Use " + hubName + " to specify the name of an INI file for AppID=" + theAppId_;
  if (link->IniFileName().empty() || IniLockName(link->IniFileName()).empty())
    throw TWebException(this, blankText);
  // A missing configuration file is no error, and is never created here.
  const bool fileExists = FileExists(IniFileName());
  if (fileExists) {
    link->SetLeaveOpen(true);
    try {
      link->Open();
    } catch (const EIniFileBlank&) {
      // A blank file name found only on opening gets the same message as one found by the test
      // above.
      throw TWebException(this, blankText);
    }
    ReadConfigurationSections(progress);
    link->Close();
  }

  const std::string& name = Name();
  progress.Show("-Updating " + name + " Defaults");
  // Runs even when the configuration file is missing, so the directories and texts it fills in
  // exist in either case.
  ApplyDefaults();
  SortList(*defaults_, name + " Defaults", progress);

  progress.Show("-Checking " + name + " Files");
  // The chunk files must be read before CheckChunks, because reading them fills the chunk list
  // that it checks.
  if (fileExists) CheckFiles();
  SortList(*files_, name + " Files", progress);

  progress.Show("-Checking " + name + " Chunks");
  CheckChunks();
  SortList(*chunks_, name + " Chunks", progress);

  // The pages are made before their list is sorted, since InstantiatePages walks the lines by
  // index and may rename them on the way.
  if (pagesPreCreate_) {
    progress.Show("-Instantiating " + name + " Pages");
    InstantiatePages();
  }
  SortList(*pages_, name + " Pages", progress);
  progress.Show("-Sorting..");
  macros_->SetSorted(true);
  media_->SetSorted(true);
  eventMacros_->SetSorted(true);
  progress.Show("- ");
  progress.Clear();
  // CheckFiles opens the link again and leaves it open for the chunk reader and the page step;
  // this is where it is closed.
  link->Close();

  LoadWebRobotSession();
  RefreshListEditor(*errors_);
  return true;
}

void TWebBasicApp::SortList(TWebStringList& list, const std::string& label,
                            detail::ProgressLevels& progress) {
  progress.Show("-Sorting " + std::to_string(list.Count()) + " " + label);
  list.SetSorted(true);
}

void TWebBasicApp::ReadConfigurationSections(detail::ProgressLevels& progress) {
  progress.Show("Reading " + Name());
  const std::string suffix = SetupSuffix();
  auto read = [&](TWebIniList& list, const char* section) {
    progress.Show("-Reading " + theAppId_ + "." + section + suffix);
    return LoadAppSection(list, section);
  };
  read(*defaults_, "Defaults");
  // The section name that was really used is kept, because it may carry a suffix or a parent
  // class's name, and DropBadPageLines must read the raw lines of that same section.
  const std::string pagesSection = read(*pages_, "Pages");
  DropBadPageLines(pagesSection);
  read(*files_, "Files");
  progress.Show("-Clearing .Chunks");
  // No chunk section is read from the configuration. The chunk entries come from the files in the
  // Files list, which CheckFiles reads later.
  FlushChunkBuffers();
  read(*macros_, "Macros");
  read(*media_, "MediaServers");
  read(*eventMacros_, "Events");
}

// The Pages list gives every line a value when it loads, so a line written
// without one would pass for a page served here; it is reported and left out.
void TWebBasicApp::DropBadPageLines(const std::string& section) {
  TWebIniFileLink* link = WebIni();
  if (link == nullptr || section.empty() || pages_->Empty()) return;
  std::vector<std::string> raw;
  link->ReadSectionNoComments(section, raw);
  for (const std::string& line : raw) {
    const std::string_view name = TrimView(NameOfLine(line));
    // Lines without a name and lines with a value pass. A line "Home" or "Home=" is reported, and
    // its entry in the loaded list is deleted.
    if (name.empty() || !TrimView(ValueOfLine(line)).empty()) continue;
    AddError("App [" + theAppId_ + "] Bad page definition [" + std::string(name) + "]!");
    const int index = pages_->IndexOfName(name);
    if (index >= 0) pages_->Delete(index);
  }
}

// ---- Defaults --------------------------------------------------------------

void TWebBasicApp::ApplyDefaults() {
  const std::string suffix = SetupSuffix();
  // A key with the setup suffix wins over the plain key: with suffix "_b", "ChunkDir_b" is asked
  // first and "ChunkDir" only if that is empty. The results below are stored under the plain key,
  // so readers such as ChunkFileName need not know the suffix.
  auto lookup = [&](const std::string& key) {
    if (!suffix.empty()) {
      std::string value = defaults_->ValueOf(key + suffix);
      if (!value.empty()) return value;
    }
    return defaults_->ValueOf(key);
  };

  // A missing key keeps the present setting; a value other than "yes", in whatever case, turns it
  // off.
  if (const std::string value = lookup("PreParseChunks"); !value.empty())
    preParseChunks_ = SameText(value, "yes");
  for (const BuiltInDefault& entry : kBuiltInDefaults)
    defaults_->SetDefaultValue(entry.key, entry.value);

  std::string shutDown = lookup("ShutDown");
  // Three sources in order: the application's own value, the hub's value, then the fixed word.
  if (shutDown.empty() && WebInfo() != nullptr) shutDown = WebInfo()->ReadHubValue("ShutDown");
  if (shutDown.empty()) shutDown = "SHUTDOWN";
  defaults_->SetValue("ShutDown", shutDown);

  std::string chunkDir = lookup("ChunkDir");
  // A relative directory is placed under the application's path, so "chunks" becomes AppPath() +
  // "chunks" and an empty value becomes the application's path itself. The trailing delimiter
  // added next lets ChunkFileName simply append the file name.
  if (!HasDriveOrRoot(chunkDir)) chunkDir = AppPath() + chunkDir;
  defaults_->SetValue("ChunkDir", IncludeTrailingDelimiter(chunkDir));

  std::string exportDir = lookup("ExportDir");
  // Unlike ChunkDir, a relative value is not joined to a base: "out" is replaced by the temporary
  // directory, just as an empty value is. BrandDir below falls back on the result, so this must be
  // settled first.
  if (!IsRootedAnywhere(exportDir)) exportDir = TemporaryDirectory();
  exportDir = IncludeTrailingDelimiter(exportDir);
  defaults_->SetValue("ExportDir", exportDir);

  std::string brandDir = lookup("BrandDir");
  if (brandDir.empty()) brandDir = exportDir;
  defaults_->SetValue("BrandDir", IncludeTrailingDelimiter(brandDir));

  std::string yesNo = lookup("YesNoString");
  // The value has to hold two texts separated by a comma; one without a comma is replaced as a
  // whole.
  if (yesNo.find(',') == std::string::npos) yesNo = "Yes,No";
  defaults_->SetValue("YesNoString", yesNo);

  struct Flag {
    const char* key;
    bool* target;
  };
  for (const Flag& flag :
       {Flag{"CgiUseAppID", &cgiUseAppId_}, Flag{"CgiUseHandle", &cgiUseHandle_},
        Flag{"CgiHideHandle", &cgiHideHandle_}, Flag{"CgiUseFilter", &cgiUseFilter_}}) {
    // A missing or empty key leaves the member as it was, so a flag set on the component survives
    // unless the configuration names it.
    if (const std::string value = lookup(flag.key); !value.empty())
      *flag.target = TextIsTrue(value);
  }
}

// ---- Chunk files -----------------------------------------------------------

void TWebBasicApp::CheckFiles() {
  TWebIniFileLink* link = WebIni();
  const bool configExists = link != nullptr && FileExists(IniFileName());
  if (configExists) {
    link->SetIniFileName(IniFileName());
    link->SetLeaveOpen(true);
    // Opened once for all files: RefreshFileWith then finds the link open and leaves it so,
    // instead of opening and closing it for each line.
    link->Open();
  }
  std::vector<std::string> lines;
  // The lines are copied first, so the loop does not depend on the list staying unchanged while
  // the chunk reader works on this application.
  for (int i = 0; i < files_->Count(); ++i) lines.push_back((*files_)[i]);
  for (const std::string& line : lines) RefreshFile(line);
}

void TWebBasicApp::RefreshFile(const std::string& line) {
  RefreshFileWith(line, quietRefresh_);
}

void TWebBasicApp::RefreshFileQuietly(const std::string& line) {
  RefreshFileWith(line, true);
}

bool TWebBasicApp::RereadChunkFileOf(std::string_view fileId) {
  for (int i = 0; i < files_->Count(); ++i) {
    const std::string line = (*files_)[i];
    // Only the line's name is normalized here, so the caller must pass an id that already has the
    // normalized form; case does not matter. True means a line was found, not that its file could
    // be read.
    if (!SameText(NormalizeChunkName(Trim(NameOfLine(line))), fileId)) continue;
    RefreshFileQuietly(line);
    return true;
  }
  return false;
}

void TWebBasicApp::RefreshFileWith(const std::string& line, bool quiet) {
  const std::string_view value = ValueOfLine(line);
  // For "HOME=home.htm,a,b" the file name is "home.htm" and the options are "a,b"; only the first
  // comma divides them.
  const std::string fileName = Trim(BeforeFirst(value, ','));
  const std::string options = AfterFirst(value, ',');
  TWebIniFileLink* link = WebIni();
  // The reader writes navigation defaults; a configuration file that does
  // not exist must not be made by that.
  const bool configExists = link != nullptr && FileExists(IniFileName());
  const bool wasOpen = link != nullptr && link->IsOpen();
  if (configExists) link->SetLeaveOpen(true);

  const std::string path = ChunkFileName(fileName);
  if (FileExists(path)) {
    const std::string fileId = UpperCase(NormalizeChunkName(Trim(NameOfLine(line))));
    // Drops the chunks an earlier read took from this file, so that a reread leaves no chunk that
    // the file no longer has. They are known by the id after the bar: "INTRO=INTRO|HOME" belongs
    // to HOME. The loop runs backwards because a deletion shifts the entries after it.
    for (int i = chunks_->Count() - 1; i >= 0; --i) {
      const std::string_view chunkValue = chunks_->ValueAt(i);
      const size_t bar = chunkValue.find('|');
      if (bar != std::string_view::npos && SameText(chunkValue.substr(bar + 1), fileId))
        chunks_->Delete(i);
    }
    // The file gets an entry of its own, such as "HOME=home.htm,0,-1", before the reader runs. It
    // has no "|", which is how CheckChunks tells it from a chunk inside a file.
    chunks_->SetValue(fileId, fileName + ",0,-1");
    TChunkFileInput input{.application = this,
                          .webIni = configExists ? link : nullptr,
                          .path = path,
                          .fileId = fileId,
                          .options = options,
                          .quiet = quiet,
                          .errors = *errors_,
                          .macros = *macros_,
                          .pages = *pages_,
                          .chunks = *chunks_,
                          .defaults = *defaults_,
                          .addError = [this](const std::string& text) { AddError(text); }};
    try {
      // A failure in the reader becomes a line in the error list, so one bad file does not stop
      // the rest of the load.
      ReadChunkFile(input);
    } catch (const std::exception& e) {
      AddError("RefreshFile: " + line + ": " + e.what());
    }
  } else {
    AddError("Chunk-File [" + path + "] does not exist!");
  }
  // Puts the link back as the caller had it: closed after a single reread, still open during
  // CheckFiles.
  if (link != nullptr && !wasOpen) link->Close();
}

std::string TWebBasicApp::ChunkFileName(const std::string& name) {
  std::string path = name;
  const bool addedExtension = path.find('.') == std::string::npos;
  if (addedExtension) path += ".HTM";
  // With ChunkDir "/srv/c/", "home" becomes "/srv/c/home.HTM" and, if only the lower case file
  // exists, "/srv/c/home.htm". A name that contains a dot gets neither the extension nor the
  // second try.
  if (!IsRootedAnywhere(path)) path = defaults_->ValueOf("ChunkDir") + path;
  // File names are case sensitive here: a configuration written for a
  // case-blind file system names "home" for home.htm.
  if (addedExtension && !FileExists(path)) {
    const std::string lower = path.substr(0, path.size() - 4) + ".htm";
    if (FileExists(lower)) path = lower;
  }
  // The handler has the last word on the path. The result is not tested afterwards, so callers
  // check for themselves that the file exists.
  OnGetChunkFileName(this, path);
  return path;
}

void TWebBasicApp::CheckChunks() {
  for (int i = 0; i < chunks_->Count(); ++i) {
    std::string name(chunks_->NameAt(i));
    std::string value(chunks_->ValueAt(i));
    if (name.find(' ') != std::string::npos) {
      const std::string newName = BlanksToUnderscores(name);
      // The name is repeated in front of the bar for a chunk from inside a file, so both copies
      // must change together: "my intro=my intro|HOME" becomes "my_intro=my_intro|HOME". Otherwise
      // the test below would take it for a file entry.
      if (BeforeFirst(value, '|') == name) value = newName + value.substr(name.size());
      name = newName;
      chunks_->SetString(i, name + "=" + value);
    }
    if (SameText(BeforeFirst(value, '|'), name)) continue;  // a chunk from inside a file
    const std::string reference = BeforeFirst(value, ',');
    const std::string declared = Trim(BeforeFirst(files_->ValueOf(name), ','));
    // For "HOME=home.htm,0,-1" the text "home.htm" must equal the file name on the HOME line of
    // the Files list. A missing line gives an empty name and so an error.
    if (!SameText(reference, declared))
      AddError("Chunk [" + name + "] references an undeclared file [" + reference + "]!");
  }
}

// ---- Web robot -------------------------------------------------------------

void TWebBasicApp::LoadWebRobotSession() {
  webRobotSession_ = kNoRobotSession;
  const std::string fileName = AppDefault("WebRobotIniFileName");
  if (fileName.empty() || !FileExists(fileName)) return;
  const IniFile file(NativePath(fileName));
  const std::string text =
      file.ReadString(AppDefault("WebRobotIniSection"), "WebRobotSession").value_or("-1");
  const std::optional<long long> number = ParseNumber(text);
  // Text that is no number, or one outside the 32-bit range, leaves the value at kNoRobotSession
  // as set above. A missing key reads as "-1" and is stored as that number.
  if (number && *number >= INT32_MIN && *number <= INT32_MAX)
    webRobotSession_ = static_cast<int>(*number);
}

// ---- Dropping the configuration -------------------------------------------

void TWebBasicApp::UnUpdate() {
  // Naming the configuration file during the load drops nothing: the load
  // has emptied the lists itself.
  if (IsUpdating()) return;
  TWebRunnerCallStatistics::UnUpdate();
  detail::ProgressLevels progress;
  progress.Show("UnUpdating " + theAppId_ + ", including K-HTML.");
  // The current page is let go first, because FreeRunTimePages may free it further down.
  DropCurrentPage();
  defaults_->Clear();
  pages_->Clear();
  files_->Clear();
  FlushChunkBuffers();
  chunks_->Clear();
  macros_->Clear();
  media_->Clear();
  eventMacros_->Clear();
  // Runs after the Pages list is cleared, so no line still holds the pointer of a page when it is
  // freed.
  FreeRunTimePages();
  if (auto* info = dynamic_cast<TWebInfo*>(WebInfo())) {
    const TWebOpenPagesList* open = info->WebOpenPages();
    std::vector<TComponent*> pagesOfApp;
    for (int i = 0; i < open->Count(); ++i) {
      auto* page = reinterpret_cast<TComponent*>(open->Objects(i));
      // Pages are named application id, underscore, page id: "SHOP_HOME" belongs to "SHOP". They
      // are collected before being marked, so the walk does not depend on the open list staying
      // unchanged.
      if (page != nullptr && SameText(BeforeFirst(page->Name(), '_'), theAppId_))
        pagesOfApp.push_back(page);
    }
    // Pages that were not made at run time survive the step above; they are marked as not updated,
    // because the configuration they were updated from is gone.
    for (TComponent* page : pagesOfApp)
      if (auto* update = dynamic_cast<TqkUpdate*>(page)) update->SetqkUpdated(false);
  }
  progress.Show("UnUpdated " + theAppId_ + ", including KWTML.");
}

}  // namespace tralvo
