// The configuration link: a component that names one INI file and reads
// and writes it under a lock shared by every process of the installation.
//   TIniFileLinkFile  the file name rules, Open / Close with the lock, and
//                     the section and key operations on the current Section
//   TIniFileLinkData  the current key's value (StringValue)
//   TIniFileLink      the "Edit" verbs
// Main thread only. A link holds the file and its lock only between Open and
// Close, or across operations while LeaveOpen is set; every operation opens
// the file when it is not open and closes it afterwards unless LeaveOpen is
// set or it was open before.
//
// Path texts are system style ("C:\Apps\Hub.INI"); they meet the file system
// through NativePath only, so string rules such as the lock name work on the
// text as written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "base/qkaction.h"

namespace tralvo {

class IniFile;
class NamedMutex;

// Configuration link failures.
class EIniFileBlank : public Exception {
 public:
  using Exception::Exception;
};
class EIniFileBusy : public Exception {
 public:
  using Exception::Exception;
};
class EIniFileNoSuch : public Exception {
 public:
  using Exception::Exception;
};

// How the file name is made.
enum class TNameType { ftDefault, ftNamed, ftExeName, ftWindows, ftSystem, ftControl };
// Where the file lies.
enum class TFileLocation { flWindowsDir, flNamed, flSystemDir, flExePath };

template <>
const EnumInfo& EnumInfoOf<TNameType>();
template <>
const EnumInfo& EnumInfoOf<TFileLocation>();

// How Open takes the cross-process lock: `tries` waits of `waitMs` each,
// `pauseMs` apart. Production keeps the defaults; tests shorten them.
struct IniLockSettings {
  int tries = 10;
  uint32_t waitMs = 30000;
  uint32_t pauseMs = 100;
};
IniLockSettings IniLinkLockSettings();
void SetIniLinkLockSettings(const IniLockSettings& settings);

// The lock name of a configuration file: the name in lower case, cut before
// its first ".ini", with every ":", "\", "." and "~" removed
// ("C:\Apps\Hub.INI" -> "cappshub").
std::string IniLockName(std::string_view fileName);

// The running program as the name rules see it (ftExeName, flExePath, the
// ftDefault check): ProgramPath() unless set otherwise. Setting an empty
// text goes back to ProgramPath(). For tests and for programs that keep
// their configuration beside another file.
std::string IniLinkProgramPath();
void SetIniLinkProgramPath(std::string path);

class TIniFileLinkFile : public TqkAction {
 public:
  // Starts with FileType ftDefault (after construction) and without the
  // status panel option.
  explicit TIniFileLinkFile(TComponent* owner);
  ~TIniFileLinkFile() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  void AfterConstruction() override;
  void BeforeDestruction() override;  // closes the file, releasing the lock

  // The file's read-only attribute; setting it ignores failures.
  bool IsReadOnly() const;
  void SetIsReadOnly(bool readOnly);
  // The default base name.
  virtual std::string DefaultFileName() const { return "QORVA"; }

  TNameType FileType() const { return fileType_; }
  // ftDefault: FileLocation becomes flExePath when DefaultFileName + ".INI"
  // lies in the program's directory, else flWindowsDir, and Section becomes
  // DefaultFileName. ftWindows, ftSystem, ftControl: flWindowsDir.
  void SetFileType(TNameType type);
  TFileLocation FileLocation() const { return fileLocation_; }
  void SetFileLocation(TFileLocation location);

  // IniPath + IniName.
  std::string IniFileName() const;
  // Splits into path and name and switches to ftNamed and flNamed.
  void SetIniFileName(const std::string& fileName);
  // By FileType; an empty result becomes the program's name with ".INI",
  // then "Temp"; a name without "." gets ".INI".
  std::string IniName() const;
  // ".EXE" becomes ".INI"; a name without "." gets ".INI".
  void SetIniName(const std::string& name);
  // By FileLocation; an empty result becomes the program's directory, then
  // "C:\"; always with a trailing delimiter.
  std::string IniPath() const;
  void SetIniPath(const std::string& path);

  // "(blank)" when empty; setting "(blank)" empties it.
  std::string Section() const;
  void SetSection(const std::string& section);
  std::string Entry() const;
  void SetEntry(const std::string& entry);
  bool NewFileOk() const { return newFileOk_; }
  void SetNewFileOk(bool ok) { newFileOk_ = ok; }
  bool LeaveOpen() const { return leaveOpen_; }
  void SetLeaveOpen(bool leaveOpen) { leaveOpen_ = leaveOpen; }

  // Nothing when open already. Creates a missing file when NewFileOk
  // (EIniFileNoSuch when that fails); a missing file raises "<name> does not
  // exist!" outside design mode; a blank lock name raises EIniFileBlank;
  // then takes the lock (EIniFileBusy "<name> was busy for too long!") and
  // loads the file. A failed Open holds no lock.
  void Open();
  // Clears LeaveOpen, releases the lock, closes the file.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // The section's lines in file order (comments included).
  void ReadSection(const std::string& section, std::vector<std::string>& lines);
  // The same without the ";" lines.
  void ReadSectionNoComments(const std::string& section, std::vector<std::string>& lines);
  void EraseSection(const std::string& section);
  // Key operations on the current Section. Writes that the file refuses
  // raise Exception "Unable to write to <file>".
  std::string ReadString(const std::string& key, const std::string& defaultValue = {});
  // An empty value leaves the key with an empty value.
  void WriteString(const std::string& key, const std::string& value);
  // Replaces the whole section by these key=value lines in one crash-safe
  // rewrite: a process killed meanwhile leaves the old or the new section.
  using KeyValue = std::pair<std::string, std::string>;
  void WriteSection(const std::string& section, const std::vector<KeyValue>& entries);
  // A present key is true when its first character, upper-cased, is one of "1JYT".
  bool ReadBool(const std::string& key, bool defaultValue);
  void WriteBool(const std::string& key, bool value);  // "1" / "0"
  // Decimal (or "$" hexadecimal); a missing or malformed value gives the default.
  int ReadInteger(const std::string& key, int defaultValue = 0);
  void WriteInteger(const std::string& key, int value);

 private:
  void ApplyFileType();
  void CloseIfOpen();
  bool IsNamedType() const { return fileType_ == TNameType::ftNamed; }
  bool IsNamedLocation() const { return fileLocation_ == TFileLocation::flNamed; }
  void TakeLock(const std::string& fileName, const std::string& lockName);

  TNameType fileType_ = TNameType::ftDefault;
  TFileLocation fileLocation_ = TFileLocation::flWindowsDir;
  std::string iniName_;
  std::string iniPath_;
  std::string section_;
  std::string entry_;
  bool newFileOk_ = true;
  bool leaveOpen_ = false;
  std::unique_ptr<NamedMutex> lock_;
  std::unique_ptr<IniFile> file_;
};

class TIniFileLinkData : public TIniFileLinkFile {
 public:
  using TIniFileLinkFile::TIniFileLinkFile;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The key of the current section that names the text editor program.
  std::string DefaultEditorEntry() const { return "IniEditor"; }
  // Reading reads the current Entry of the current Section; writing writes it.
  std::string StringValue();
  void SetStringValue(const std::string& value);

 private:
  std::string PublishedStringValue() const {
    return const_cast<TIniFileLinkData*>(this)->StringValue();
  }
};

class TIniFileLink : public TIniFileLinkData {
 public:
  using TIniFileLinkData::TIniFileLinkData;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The editor program named by DefaultEditorEntry in the current section;
  // empty (the desktop's own editor) when none is named.
  std::string EditorProgram();
  // Opens a file in the editor program.
  void EditFile(const std::string& fileName);
  // The file the ftDefault rule chooses.
  std::string DefaultIniFileName() const;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;
};

}  // namespace tralvo
