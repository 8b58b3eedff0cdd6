// Lists that hold one section of a configuration file, and the
// application's configuration lists built on them (defaults, event macros,
// macros, media, files, pages, uploaded files, chunks, page sections).
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/TComponent.h"
#include "core/WebList.h"

namespace tralvo {

class TWebIniFileLink;

// One section of a configuration file, read through a configuration link.
// The list remembers the link, the section and the file it was read from,
// so that it writes back to the same file even when the link has moved on.
class TWebIniList : public TWebValueList {
 public:
  using TWebValueList::TWebValueList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Remembers link (not owned; forgotten when it is destroyed) and section, then Reload.
  void LoadSection(TWebIniFileLink* link, std::string section);
  // Replaces the lines by the section's name=value lines in file order; the
  // list becomes empty without a link or without a file. A failed read
  // raises the link's exception and leaves the list as it was.
  virtual void Reload();
  // Writes the lines with a value back as the section's keys (erasing the
  // section first when the list has lines). Without a link it uses an owner
  // that is a configuration link; an owner that is an action with a status
  // bar shows "Not read from INI file-- can not write back!" there instead;
  // otherwise it raises TWebException "not initialized!". A link without a
  // file raises "no WebIni!". A read-only file is skipped silently.
  virtual void SaveSection();
  // Erases the section from the remembered file (link checked as in SaveSection).
  void EraseSection();

  TWebIniFileLink* Link() const;
  const std::string& Section() const { return section_; }
  void SetSection(std::string section) { section_ = std::move(section); }
  // The file the lines were read from.
  const std::string& FileName() const { return fileName_; }
  // True when the link's file is read-only (editors then refuse to open).
  bool IsReadOnly() const;

 private:
  // The link to write through, or nullptr when a status text said why not.
  TWebIniFileLink* LinkForWriting();
  void PointLinkAtRememberedFile(TWebIniFileLink& link) const;

  ComponentRef<TWebIniFileLink> link_;
  std::string section_;
  std::string fileName_;
};

class TWebAppDefaultsList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string ColumnHeader() const override { return "Default=Value"; }
};

class TWebAppEventsList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string ColumnHeader() const override { return "EventID=Definition"; }
};

class TWebAppMacrosList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string ColumnHeader() const override { return "MacroID=Definition"; }
};

// Hands out its lines' values in turn, starting again after the last.
class TWebCycleList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The value at the cursor (the whole line when it has no "="), then the
  // cursor moves on; empty for an empty list.
  std::string Next();
  int Cursor() const { return cursor_; }

 private:
  int cursor_ = 0;
};

class TWebAppMediaList : public TWebCycleList {
 public:
  using TWebCycleList::TWebCycleList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string ColumnHeader() const override { return "MediaID=List of items to be cycled through"; }
};

class TWebAppFilesList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int ColumnCount() const override { return 3; }
  std::string ColumnHeader() const override { return "FileID=FileName[.htm],Options"; }
};

// Page lines: PageId=destination,export file name,flags,description.
class TWebAppPagesList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int ColumnCount() const override { return 5; }
  std::string ColumnHeader() const override {
    return "PageId=[AppId:]PageId[(ServerId)],ExportFileName.Ext[(ServerId)],Reserved,Page "
           "Description";
  }

  // Reads the section, then gives every line without "," its fields: a
  // value without a blank is the destination ("main" -> "main,"), one with
  // a blank is the description ("Welcome page" -> ",,,Welcome page").
  void Reload() override;
  void Normalize();

  // Fields of a page's value, empty when the page or the field is missing.
  std::string PageDestination(std::string_view pageId) const;
  std::string PageExportFileName(std::string_view pageId) const;
  std::string PageFlags(std::string_view pageId) const;
  // The fourth field and everything after it.
  std::string PageDescription(std::string_view pageId) const;
  // Field index (0 = destination) of a page value; the description field
  // (3) takes the rest of the value, commas included.
  static std::string PageField(std::string_view value, int field);
};

// Files uploaded with the current request and kept:
// FileName=Session,FileSize,FileType,FileSource,KeepOnExit.
class TWebAppUploadedFilesList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int ColumnCount() const override { return 6; }
  std::string ColumnHeader() const override {
    return "FileName=Session,FileSize,FileType,FileSource,KeepOnExit";
  }

  enum class Column { Session, FileSize, FileType, FileSource, KeepOnExit };
  // Adds (or replaces) the line of one file; KeepOnExit is written TRUE or FALSE.
  void AddUploadedFile(std::string_view fileName, std::string_view session, long long fileSize,
                       std::string_view fileType, std::string_view fileSource, bool keepOnExit);
  // One column of a file's line, empty when the file is not listed.
  std::string ColumnOf(std::string_view fileName, Column column) const;
  bool KeepOnExit(std::string_view fileName) const;
};

// The chunk directory: ChunkId=ChunkFileReference,[FromByte],[ForBytes].
// Each line may carry a TWebList text buffer, which the list owns: it is
// freed when the line is deleted, the list cleared or destroyed.
class TWebAppChunkList : public TWebValueList {
 public:
  using TWebValueList::TWebValueList;
  ~TWebAppChunkList() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int ColumnCount() const override { return 4; }
  std::string ColumnHeader() const override {
    return "ChunkId=ChunkFileReference,[FromByte],[ForBytes]";
  }
  bool ShowsHeaderLine() const override { return false; }

  // The buffer on a line, nullptr when it has none. Still owned by the list.
  TWebList* Buffer(int index) const;
  // Hangs buffer on a line, freeing the one it replaces.
  void SetBuffer(int index, std::unique_ptr<TWebList> buffer);
  // The buffer's text of a chunk; empty when the chunk is unknown or has no buffer.
  std::string ChunkText(std::string_view name) const;
  // Copies the lines; buffers are copied too, so both lists own their own.
  void Assign(const TStringList& source) override;

 protected:
  void ReleaseObject(intptr_t object) override;
};

// The sections of a page: 1=chunk or macro, 2=..., in order.
class TWebPageSectionList : public TWebIniList {
 public:
  using TWebIniList::TWebIniList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int ColumnCount() const override { return 3; }
  std::string ColumnHeader() const override {
    return "Section={]/[}{\"}One line macro,[/]Conditional";
  }
};

}  // namespace tralvo
