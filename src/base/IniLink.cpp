/*
 * Turns a file type, a location and stored texts into one INI file name, and reads or writes that
 * file under a named lock. The name is worked out anew on each request, so setters that change its
 * parts also close an open file. A reading or writing method builds a LinkOperation, whose
 * constructor calls Open to check or create the file, take the lock and load the contents. The
 * derived classes add the current entry's value and the editor verbs on top. The lock settings and
 * the program path are process-wide and share one mutex.
 */
#include "base/IniLink.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "base/DesktopServices.h"
#include "base/TextUtil.h"
#include "platform/Directories.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

namespace tralvo {

// The names stand in the order of the enumerators in the header; a new enumerator needs its name
// at the same position.
template <>
const EnumInfo& EnumInfoOf<TNameType>() {
  static const EnumInfo info{"ftDefault", "ftNamed",  "ftExeName",
                             "ftWindows", "ftSystem", "ftControl"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TFileLocation>() {
  static const EnumInfo info{"flWindowsDir", "flNamed", "flSystemDir", "flExePath"};
  return info;
}

namespace {

constexpr std::string_view kBlank = "(blank)";
constexpr std::string_view kCrLf = "\r\n";

// Guards both lockSettings and programPathOverride.
std::mutex settingsMutex;
IniLockSettings lockSettings;
std::string programPathOverride;

std::string ProgramDirectoryForLinks() {
  return ExcludeTrailingDelimiter(ExtractFilePath(IniLinkProgramPath()));
}

std::string ProgramIniName() {
  const std::string program = ExtractFileName(IniLinkProgramPath());
  return program.empty() ? std::string() : ChangeFileExt(program, ".INI");
}

// Any "." counts, not just a known extension: "Hub" becomes "Hub.INI", while "hub.cfg" stays as it
// is.
std::string WithIniExtension(std::string name) {
  if (name.find('.') == std::string::npos) name += ".INI";
  return name;
}

// The name as IniName stores it: ".EXE" becomes ".INI", a name without "."
// gets ".INI"; empty stays empty (the name rules then choose one).
std::string StoredIniName(const std::string& name) {
  if (name.empty()) return name;
  // Has to come before WithIniExtension, which would leave "Hub.EXE" alone because it already
  // contains a ".".
  if (SameText(ExtractFileExt(name), ".EXE")) return ChangeFileExt(name, ".INI");
  return WithIniExtension(name);
}

// An empty file, and its directory when needed; false with errno set.
bool CreateEmptyFile(const std::string& fileName) {
  const std::string directory = ExtractFilePath(fileName);
  if (!directory.empty() && !ForceDirectories(directory)) return false;
  // Without O_TRUNC, a file that another process created since the caller's check keeps its
  // contents.
  const int fd = ::open(NativePath(fileName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Opens the link for one operation and closes it afterwards, unless it was
// open before or LeaveOpen is set.
class LinkOperation {
 public:
  // wasOpen_ is read before Open runs, since afterwards the link is open in either case. When Open
  // throws, the destructor does not run, so nothing is closed here.
  explicit LinkOperation(TIniFileLinkFile& link) : link_(link), wasOpen_(link.IsOpen()) {
    link_.Open();
  }
  // Also runs while an exception unwinds, so a failed write still gives the lock back. A nested
  // operation finds the link open and leaves closing to the outer one.
  ~LinkOperation() {
    if (!wasOpen_ && !link_.LeaveOpen()) link_.Close();
  }
  LinkOperation(const LinkOperation&) = delete;
  LinkOperation& operator=(const LinkOperation&) = delete;

 private:
  TIniFileLinkFile& link_;
  bool wasOpen_;
};

}  // namespace

IniLockSettings IniLinkLockSettings() {
  std::lock_guard lock(settingsMutex);
  return lockSettings;
}

void SetIniLinkLockSettings(const IniLockSettings& settings) {
  std::lock_guard lock(settingsMutex);
  lockSettings = settings;
}

// The inner block releases the mutex before ProgramPath() is called, so it is held only for the
// look at the override.
std::string IniLinkProgramPath() {
  {
    std::lock_guard lock(settingsMutex);
    if (!programPathOverride.empty()) return programPathOverride;
  }
  return ProgramPath();
}

void SetIniLinkProgramPath(std::string path) {
  std::lock_guard lock(settingsMutex);
  programPathOverride = std::move(path);
}

// Lower case makes two spellings of one path meet at the same lock. A name such as ".INI" leaves
// nothing, which Open rejects.
std::string IniLockName(std::string_view fileName) {
  std::string lower = LowerCase(fileName);
  const size_t ini = lower.find(".ini");
  if (ini != std::string::npos) lower.resize(ini);
  std::string name;
  for (char c : lower)
    if (c != ':' && c != '\\' && c != '.' && c != '~') name += c;
  return name;
}

// --- TIniFileLinkFile

TIniFileLinkFile::TIniFileLinkFile(TComponent* owner) : TqkAction(owner) {
  SetOption(TqkOption::qkStatusPanel, false);
}

// Defined here because the header only declares NamedMutex and IniFile, and the unique_ptr members
// need the complete types to delete them.
TIniFileLinkFile::~TIniFileLinkFile() = default;

const ClassInfo& TIniFileLinkFile::StaticClass() {
  using C = TIniFileLinkFile;
  // StoredWhen qualifies the property just before it: IniName counts only for ftNamed, IniPath
  // only for flNamed. IniFileName is not stored because it is put together from other properties.
  static const ClassInfo info =
      ClassBuilder<C>("TIniFileLinkFile", &TqkAction::StaticClass())
          .Creator()
          .Property("IsReadOnly", &C::IsReadOnly, &C::SetIsReadOnly, {.stored = false})
          .ReadOnly("DefaultFileName", &C::DefaultFileName, {.stored = false})
          .Property("FileType", &C::FileType, &C::SetFileType)
          .Property("FileLocation", &C::FileLocation, &C::SetFileLocation)
          .Property("IniFileName", &C::IniFileName, &C::SetIniFileName, {.stored = false})
          .Property("IniName", &C::IniName, &C::SetIniName)
          .StoredWhen(&C::IsNamedType)
          .Property("IniPath", &C::IniPath, &C::SetIniPath)
          .StoredWhen(&C::IsNamedLocation)
          .Property("Section", &C::Section, &C::SetSection)
          .Property("Entry", &C::Entry, &C::SetEntry)
          .Property("NewFileOk", &C::NewFileOk, &C::SetNewFileOk, {.defaultValue = true})
          .Property("LeaveOpen", &C::LeaveOpen, &C::SetLeaveOpen)
          .Build();
  return info;
}

void TIniFileLinkFile::AfterConstruction() {
  TqkAction::AfterConstruction();
  ApplyFileType();  // DefaultFileName answers for the complete class only now
}

void TIniFileLinkFile::BeforeDestruction() {
  TqkAction::BeforeDestruction();
  Close();
}

bool TIniFileLinkFile::IsReadOnly() const {
  return IsFileReadOnly(IniFileName());
}

void TIniFileLinkFile::SetIsReadOnly(bool readOnly) {
  SetFileReadOnly(IniFileName(), readOnly);  // failures are ignored
}

// Close also clears LeaveOpen, so changing the file name of an open link ends LeaveOpen too; on a
// closed link the flag survives.
void TIniFileLinkFile::CloseIfOpen() {
  if (IsOpen()) Close();
}

// ApplyFileType runs even when the type stays the same, so setting ftDefault again repeats the
// file check and resets Section. Set FileLocation and Section after FileType, or their values may
// be overwritten.
void TIniFileLinkFile::SetFileType(TNameType type) {
  if (type != fileType_) CloseIfOpen();
  fileType_ = type;
  ApplyFileType();
}

void TIniFileLinkFile::ApplyFileType() {
  switch (fileType_) {
    case TNameType::ftDefault: {
      const std::string directory = ProgramDirectoryForLinks();
      // For a program "C:\Apps\Hub.exe" and the default name "QORVA" this is "C:\Apps\QORVA.INI".
      // With no program directory it stays empty and the Windows directory is chosen.
      const std::string beside =
          directory.empty() ? std::string()
                            : IncludeTrailingDelimiter(directory) + DefaultFileName() + ".INI";
      SetFileLocation(!beside.empty() && FileExists(beside) ? TFileLocation::flExePath
                                                            : TFileLocation::flWindowsDir);
      section_ = DefaultFileName();
      break;
    }
    case TNameType::ftWindows:
    case TNameType::ftSystem:
    case TNameType::ftControl:
      SetFileLocation(TFileLocation::flWindowsDir);
      break;
    // These two types leave the location and the section as they were set.
    case TNameType::ftNamed:
    case TNameType::ftExeName:
      break;
  }
}

void TIniFileLinkFile::SetFileLocation(TFileLocation location) {
  if (location != fileLocation_) CloseIfOpen();
  fileLocation_ = location;
}

std::string TIniFileLinkFile::IniFileName() const {
  return IniPath() + IniName();
}

// Writes the fields directly, because the single setters could close the file for an intermediate
// name. Only the complete names before and after are compared, so naming the file that is already
// in use keeps it open.
void TIniFileLinkFile::SetIniFileName(const std::string& fileName) {
  const std::string before = IniFileName();
  iniPath_ = ExtractFilePath(fileName);
  iniName_ = StoredIniName(ExtractFileName(fileName));
  fileType_ = TNameType::ftNamed;
  fileLocation_ = TFileLocation::flNamed;
  if (IniFileName() != before) CloseIfOpen();
}

// The fallbacks run in order: ftNamed with no stored name gives "Hub.INI" for a program "Hub.exe",
// and with no program name either it gives "Temp", which the last line makes "Temp.INI".
std::string TIniFileLinkFile::IniName() const {
  std::string name;
  switch (fileType_) {
    case TNameType::ftDefault:
      name = DefaultFileName();
      break;
    case TNameType::ftNamed:
      name = iniName_;
      break;
    case TNameType::ftExeName:
      name = ProgramIniName();
      break;
    case TNameType::ftWindows:
      name = "Windows";
      break;
    case TNameType::ftSystem:
      name = "System";
      break;
    case TNameType::ftControl:
      name = "Control";
      break;
  }
  if (name.empty()) name = ProgramIniName();
  if (name.empty()) name = "Temp";
  return WithIniExtension(std::move(name));
}

void TIniFileLinkFile::SetIniName(const std::string& name) {
  // Compared in its stored form, so setting "Hub.EXE" while "Hub.INI" is stored closes nothing.
  std::string stored = StoredIniName(name);
  if (stored != iniName_) CloseIfOpen();
  iniName_ = std::move(stored);
}

std::string TIniFileLinkFile::IniPath() const {
  std::string path;
  switch (fileLocation_) {
    case TFileLocation::flWindowsDir:
      path = WindowsDirectory();
      break;
    case TFileLocation::flNamed:
      path = iniPath_;
      break;
    case TFileLocation::flSystemDir:
      path = SystemDirectory();
      break;
    // Left empty on purpose: the fallback below supplies the program's directory, as it does for
    // flNamed without a path.
    case TFileLocation::flExePath:
      break;
  }
  if (path.empty()) path = ProgramDirectoryForLinks();
  if (path.empty()) path = "C:\\";
  return IncludeTrailingDelimiter(path);
}

void TIniFileLinkFile::SetIniPath(const std::string& path) {
  if (path != iniPath_) CloseIfOpen();
  iniPath_ = path;
}

// The placeholder is for display only. Key operations use section_ itself, so "(blank)" does not
// reach the file as a section name.
std::string TIniFileLinkFile::Section() const {
  return section_.empty() ? std::string(kBlank) : section_;
}

void TIniFileLinkFile::SetSection(const std::string& section) {
  section_ = section == kBlank ? std::string() : section;
}

std::string TIniFileLinkFile::Entry() const {
  return entry_.empty() ? std::string(kBlank) : entry_;
}

void TIniFileLinkFile::SetEntry(const std::string& entry) {
  entry_ = entry == kBlank ? std::string() : entry;
}

void TIniFileLinkFile::Open() {
  if (IsOpen()) return;
  const std::string fileName = IniFileName();
  // Creation is tried only for a missing file and only when NewFileOk allows it; an existing file
  // goes straight on to the lock.
  if (!FileExists(fileName) && newFileOk_ && !CreateEmptyFile(fileName))
    throw EIniFileNoSuch(LastErrorText());
  // Checked again because the file is still missing when NewFileOk is off. In design mode Open
  // carries on without it.
  if (!FileExists(fileName) && !IsDesigning())
    throw Exception(fileName + " does not exist!" + std::string(kCrLf) + LastErrorText());
  const std::string lockName = IniLockName(fileName);
  if (lockName.empty()) throw EIniFileBlank(Name() + ": Specified a blank file-name");
  // The lock comes before loading, so the contents are read while other users of the same lock are
  // kept out. file_ is set last, and IsOpen() depends on it alone.
  TakeLock(fileName, lockName);
  file_ = std::make_unique<IniFile>(fileName);
}

// With the default settings the longest wait is 10 x 30000 ms plus 9 pauses of 100 ms, about 301
// seconds, and the calling thread blocks for it. With `tries` at 0 it throws EIniFileBusy at once.
void TIniFileLinkFile::TakeLock(const std::string& fileName, const std::string& lockName) {
  const IniLockSettings settings = IniLinkLockSettings();
  auto lock = std::make_unique<NamedMutex>(lockName);
  for (int attempt = 0; attempt < settings.tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings.pauseMs));
    if (lock->WaitFor(settings.waitMs)) {
      // Only a lock that was obtained moves into the member; on the throwing paths the local
      // pointer destroys the mutex object.
      lock_ = std::move(lock);
      return;
    }
    // A failed wait with no error text counts as a timeout and is tried again; an error text ends
    // the attempts immediately.
    if (!lock->LastError().empty())
      throw Exception("TIniFileLinkFile.Open error: " + lock->LastError());
  }
  throw EIniFileBusy(fileName + " was busy for too long!");
}

// Can be called on a closed link: the lock is tested for null and resetting an empty file_ does
// nothing.
void TIniFileLinkFile::Close() {
  leaveOpen_ = false;
  if (lock_ != nullptr) {
    lock_->Release();
    lock_.reset();
  }
  file_.reset();
}

void TIniFileLinkFile::ReadSection(const std::string& section, std::vector<std::string>& lines) {
  LinkOperation operation(*this);
  lines = file_->ReadSection(section);
}

void TIniFileLinkFile::ReadSectionNoComments(const std::string& section,
                                             std::vector<std::string>& lines) {
  LinkOperation operation(*this);
  lines = file_->ReadSectionNoComments(section);
}

void TIniFileLinkFile::EraseSection(const std::string& section) {
  LinkOperation operation(*this);
  // The message is built before unwinding starts, so file_ still exists when its path is read,
  // even if the operation then closes the link.
  if (!file_->EraseSection(section)) throw Exception("Unable to write to " + file_->Path());
}

void TIniFileLinkFile::WriteSection(const std::string& section,
                                    const std::vector<KeyValue>& entries) {
  LinkOperation operation(*this);
  if (!file_->ReplaceSection(section, entries))
    throw Exception("Unable to write to " + file_->Path());
}

std::string TIniFileLinkFile::ReadString(const std::string& key, const std::string& defaultValue) {
  LinkOperation operation(*this);
  // The default replaces a missing key only; a key that is present with an empty value returns the
  // empty text.
  return file_->ReadString(section_, key).value_or(defaultValue);
}

void TIniFileLinkFile::WriteString(const std::string& key, const std::string& value) {
  LinkOperation operation(*this);
  if (!file_->WriteString(section_, key, value))
    throw Exception("Unable to write to " + file_->Path());
}

bool TIniFileLinkFile::ReadBool(const std::string& key, bool defaultValue) {
  LinkOperation operation(*this);
  const std::optional<std::string> value = file_->ReadString(section_, key);
  return value ? TextIsTrue(*value) : defaultValue;
}

void TIniFileLinkFile::WriteBool(const std::string& key, bool value) {
  WriteString(key, value ? "1" : "0");
}

// "$1F" and "0x1F" both give 31. "12abc" stops before the end and "99999999999" does not fit an
// int, so both give the default, as does a lone "$".
int TIniFileLinkFile::ReadInteger(const std::string& key, int defaultValue) {
  const std::string text = Trim(ReadString(key));
  // A view into `text`, which must therefore outlive the parsing.
  std::string_view digits = text;
  int base = 10;
  if (!digits.empty() && digits.front() == '$') {
    digits.remove_prefix(1);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  // std::from_chars accepts a leading "-" but not a "+", so the plus sign is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, error] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || error != std::errc() || ptr != end) return defaultValue;
  return value;
}

void TIniFileLinkFile::WriteInteger(const std::string& key, int value) {
  WriteString(key, std::to_string(value));
}

// --- TIniFileLinkData

const ClassInfo& TIniFileLinkData::StaticClass() {
  using C = TIniFileLinkData;
  // Neither property is stored. Reading StringValue as a property goes through ReadString, so it
  // can open the file and wait for the lock.
  static const ClassInfo info =
      ClassBuilder<C>("TIniFileLinkData", &TIniFileLinkFile::StaticClass())
          .Creator()
          .ReadOnly("DefaultEditorEntry", &C::DefaultEditorEntry, {.stored = false})
          .Property("StringValue", &C::PublishedStringValue, &C::SetStringValue, {.stored = false})
          .Build();
  return info;
}

// Entry() answers "(blank)" for an empty entry, so the placeholder is turned back into an empty
// key here and in the setter.
std::string TIniFileLinkData::StringValue() {
  return ReadString(Entry() == kBlank ? std::string() : Entry());
}

void TIniFileLinkData::SetStringValue(const std::string& value) {
  WriteString(Entry() == kBlank ? std::string() : Entry(), value);
}

// --- TIniFileLink

namespace {
// The order matches the indexes that RunVerb tests, and kLinkVerbCount must equal the number of
// texts.
constexpr std::string_view kLinkVerbs[] = {"Edit Default INI|8|_DEFAULTS",
                                           "Edit Last used INI|8|_INI"};
constexpr int kLinkVerbCount = 2;
}  // namespace

const ClassInfo& TIniFileLink::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TIniFileLink>("TIniFileLink", &TIniFileLinkData::StaticClass())
          .Creator()
          .Build();
  return info;
}

std::string TIniFileLink::EditorProgram() {
  return ReadString(DefaultEditorEntry());
}

void TIniFileLink::EditFile(const std::string& fileName) {
  // The editor name is read first, and that operation has ended before the editor is asked for;
  // the lock is then still held only if the link was open already or LeaveOpen is set.
  DesktopServices().EditTextFile(EditorProgram(), fileName);
}

// Repeats the file check of ApplyFileType at the time of the call, whatever FileType is now, and
// changes no property.
std::string TIniFileLink::DefaultIniFileName() const {
  const std::string directory = ProgramDirectoryForLinks();
  const std::string name = DefaultFileName() + ".INI";
  if (!directory.empty() && FileExists(IncludeTrailingDelimiter(directory) + name))
    return IncludeTrailingDelimiter(directory) + name;
  return IncludeTrailingDelimiter(WindowsDirectory()) + name;
}

int TIniFileLink::VerbCount() const {
  return kLinkVerbCount + TIniFileLinkData::VerbCount();
}

// Indexes from 2 up belong to the base class, shifted down by 2: index 3 asks it for its verb 1.
// RunVerb shifts the same way.
std::string TIniFileLink::VerbText(int index) const {
  if (index >= 0 && index < kLinkVerbCount) return std::string(kLinkVerbs[index]);
  return TIniFileLinkData::VerbText(index - kLinkVerbCount);
}

void TIniFileLink::RunVerb(int index) {
  if (index == 0)
    EditFile(DefaultIniFileName());
  else if (index == 1)
    EditFile(IniFileName());
  else
    TIniFileLinkData::RunVerb(index - kLinkVerbCount);
}

}  // namespace tralvo
