// The table dataset of the data components, in three layers:
//   TqkTableExtended   the table mode (data or in memory) and the table's
//                      properties as the database engine reports them,
//                      read when the table opens and reset when it closes
//   TqkTableUtilities  the scan event type
//   TqkTable           TableFullName, PostBeforeClose, HideLinkingKeys,
//                      WasOpen, LeaveOpen
// What SQLite reports: rights (read-only or full), the page size as the
// block size, the file's schema format number as the table level and the
// schema version as the restructure version. SQLite knows no passwords,
// protection or soft deletion (always 0 / false), nor a fixed record size
// (0); bookmarks always work. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/Event.h"
#include "components/Table.h"

namespace tralvo {

enum class TqkTableMode { tmData, tmInMemory };
template <>
const EnumInfo& EnumInfoOf<TqkTableMode>();

enum class TqkTableRight { trNone, trReadOnly, trModify, trInsert, trInsDel, trFull, trUnknown };
template <>
const EnumInfo& EnumInfoOf<TqkTableRight>();
using TqkTableRights = SetOf<TqkTableRight>;

class TqkTable;

class TqkTableExtended : public TTable {
 public:
  using TTable::TTable;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TqkTableMode TableMode() const { return tableMode_; }
  // Only while closed; a table that loads open in memory mode closes first.
  void SetTableMode(TqkTableMode mode);

  TqkTableRights TableRights() const { return rights_; }
  int BytesBlock() const { return bytesBlock_; }
  int BytesRecord() const { return bytesRecord_; }
  int TableLevel() const { return tableLevel_; }
  int RestructVersion() const { return restructVersion_; }
  uint16_t PasswordCount() const { return passwordCount_; }
  bool IsProtected() const { return isProtected_; }
  bool SoftDelOk() const { return softDelOk_; }
  bool BookMarksOk() const { return bookMarksOk_; }
  bool SoftDelOn() const { return softDelOn_; }
  // Open tables only (else "Cannot perform this operation on a closed
  // dataset"); stays false unless the table allows soft deletion.
  void SetSoftDelOn(bool on);

  // The rights set for an engine rights value: right i is in it when the
  // value and the mask of i (0, 1, 3, 7, 15, 31, 255) share a bit.
  static TqkTableRights RightsFromValue(int value);

  void Loaded() override;

 protected:
  void DoOpen() override;
  void DoClose() override;
  void AssignTo(TTable& clone) const override;
  std::unique_ptr<sqlite::Database> OpenDatabase() override;

 private:
  void ResetEngineProperties();

  TqkTableMode tableMode_ = TqkTableMode::tmData;
  TqkTableRights rights_;
  int bytesBlock_ = 0;
  int bytesRecord_ = 0;
  int tableLevel_ = 0;
  int restructVersion_ = 0;
  uint16_t passwordCount_ = 0;
  bool isProtected_ = false;
  bool softDelOk_ = false;
  bool bookMarksOk_ = false;
  bool softDelOn_ = false;
};

class TqkTableUtilities : public TqkTableExtended {
 public:
  using TqkTableExtended::TqkTableExtended;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  // (Sender, var Continue)
  using TqkTableScanEvent = Event<TqkTable*, bool&>;
};

class TqkTable : public TqkTableUtilities {
 public:
  using TqkTableUtilities::TqkTableUtilities;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ":" + database + ":" + table, or "database\table" when the database
  // name holds a backslash.
  std::string TableFullName() const;
  // Closes the table; splits at the last "\" into database and table, else
  // at the last ":" with the database after the first ":" of the left part.
  void SetTableFullName(const std::string& fullName);

  // The dataset has no edit state: nothing is ever pending, so there is
  // nothing to post before closing. Kept for the settings.
  bool PostBeforeClose() const { return postBeforeClose_; }
  void SetPostBeforeClose(bool on) { postBeforeClose_ = on; }
  bool HideLinkingKeys() const { return hideLinkingKeys_; }
  void SetHideLinkingKeys(bool on) { hideLinkingKeys_ = on; }
  bool WasOpen() const { return wasOpen_; }
  void SetWasOpen(bool open) { wasOpen_ = open; }
  bool LeaveOpen() const { return leaveOpen_; }
  void SetLeaveOpen(bool on) { leaveOpen_ = on; }

  void Loaded() override;

 protected:
  void DoOpen() override;
  void AssignTo(TTable& clone) const override;

 private:
  bool postBeforeClose_ = false;
  bool hideLinkingKeys_ = false;
  bool wasOpen_ = false;
  bool leaveOpen_ = false;
};

void RegisterTableClasses();

}  // namespace tralvo
