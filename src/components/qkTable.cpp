/*
 * Extends the SQLite table with engine properties, an in-memory mode and a combined database and
 * table name. Opening runs down the class chain: TTable::DoOpen does the opening, TqkTableExtended
 * then fills its properties, and TqkTable last hides linking key fields. In-memory mode works by
 * overriding OpenDatabase, so the rest of TTable runs unchanged on an empty copy of the table.
 * Closing resets the engine properties, so they hold values only while the table is open.
 */
#include "components/qkTable.h"

#include "components/DatabaseError.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TqkTableMode>() {
  static const EnumInfo info{"tmData", "tmInMemory"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TqkTableRight>() {
  static const EnumInfo info{"trNone",   "trReadOnly", "trModify", "trInsert",
                             "trInsDel", "trFull",     "trUnknown"};
  return info;
}

namespace {

// The engine's rights values: SQLite tells read-only from writable only.
constexpr int kRightsReadOnly = 1;
constexpr int kRightsFull = 31;

}  // namespace

// ---- TqkTableExtended ------------------------------------------------------------------

const ClassInfo& TqkTableExtended::StaticClass() {
  using C = TqkTableExtended;
  // The underscored properties are not stored because DoOpen works them out each time. SoftDelOn
  // is not stored either; its setter raises on a closed table.
  static const ClassInfo info =
      ClassBuilder<C>("TqkTableExtended", &TTable::StaticClass())
          .Creator()
          .Property("TableMode", &C::TableMode, &C::SetTableMode, {.defaultValue = int64_t{0}})
          .ReadOnly("_TableRights", &C::TableRights, {.stored = false})
          .ReadOnly("_BytesBlock", &C::BytesBlock, {.stored = false})
          .ReadOnly("_BytesRecord", &C::BytesRecord, {.stored = false})
          .ReadOnly("_TableLevel", &C::TableLevel, {.stored = false})
          .ReadOnly("_RestructVersion", &C::RestructVersion, {.stored = false})
          .ReadOnly("_PasswordCount", &C::PasswordCount, {.stored = false})
          .ReadOnly("_IsProtected", &C::IsProtected, {.stored = false})
          .ReadOnly("_SoftDelOk", &C::SoftDelOk, {.stored = false})
          .ReadOnly("_BookMarksOk", &C::BookMarksOk, {.stored = false})
          .Property("SoftDelOn", &C::SoftDelOn, &C::SetSoftDelOn, {.stored = false})
          .Build();
  return info;
}

TqkTableRights TqkTableExtended::RightsFromValue(int value) {
  static constexpr int kMasks[] = {0, 1, 3, 7, 15, 31, 255};
  TqkTableRights rights;
  for (int i = 0; i < 7; ++i)
    if ((value & kMasks[i]) != 0) rights.Include(static_cast<TqkTableRight>(i));
  return rights;
}

// Setting the mode it already has is accepted even on an open table. During loading an open table
// is closed instead of raising, since the stream may have activated it before the mode arrives.
void TqkTableExtended::SetTableMode(TqkTableMode mode) {
  if (mode == tableMode_) return;
  if (Active()) {
    if (!IsLoading()) throw EDatabaseError(Name() + ": TableMode can change only while closed");
    Close();
  }
  tableMode_ = mode;
}

void TqkTableExtended::SetSoftDelOn(bool on) {
  if (!Active())
    throw EDatabaseError(Name() + ": Cannot perform this operation on a closed dataset");
  // DoOpen sets softDelOk_ to false, so a request for true leaves the property false without an
  // error.
  softDelOn_ = on && softDelOk_;
}

// An in-memory table is left closed after loading, even if it was stored as active; code has to
// open it.
void TqkTableExtended::Loaded() {
  TTable::Loaded();
  if (tableMode_ == TqkTableMode::tmInMemory && Active()) Close();
}

std::unique_ptr<sqlite::Database> TqkTableExtended::OpenDatabase() {
  // The named database is opened in both modes, because the in-memory copy takes its structure
  // from it. In that mode it is closed again when this method returns.
  std::unique_ptr<sqlite::Database> named = TTable::OpenDatabase();
  if (tableMode_ != TqkTableMode::tmInMemory) return named;
  // The named table gives the structure (its own CREATE texts), no rows.
  std::optional<sqlite::TableInfo> info = named->FindTable(TableName());
  if (!info) {
    const size_t dot = TableName().rfind('.');
    // Tries again without the extension: "orders.db" is looked up as "orders", and "a.b.db" as
    // "a.b". The test dot > 0 keeps a name such as ".db" from becoming empty.
    if (dot != std::string::npos && dot > 0) info = named->FindTable(TableName().substr(0, dot));
  }
  if (!info)
    throw EDatabaseError("Table " + TableName() + " does not exist in database " + DatabaseName());
  std::unique_ptr<sqlite::Database> memory = sqlite::Database::InMemory();
  // Uses the name found in the catalogue, which may differ from TableName() by the dropped
  // extension.
  for (const std::string& text : named->SchemaTexts(info->name)) memory->Execute(text);
  return memory;
}

void TqkTableExtended::DoOpen() {
  // Must come first: the page size, file format, schema version and read-only state are read from
  // the open database.
  TTable::DoOpen();
  // In-memory mode never counts as read-only, whatever the state of the named file.
  const bool readOnly = tableMode_ == TqkTableMode::tmData && DatabaseReadOnly();
  rights_ = RightsFromValue(readOnly ? kRightsReadOnly : kRightsFull);
  bytesBlock_ = PageSize();
  bytesRecord_ = 0;
  tableLevel_ = FileFormat();
  restructVersion_ = SchemaVersion();
  passwordCount_ = 0;
  isProtected_ = false;
  softDelOk_ = false;
  bookMarksOk_ = true;
}

void TqkTableExtended::DoClose() {
  TTable::DoClose();
  ResetEngineProperties();
}

void TqkTableExtended::ResetEngineProperties() {
  rights_ = {};
  bytesBlock_ = bytesRecord_ = tableLevel_ = restructVersion_ = 0;
  passwordCount_ = 0;
  isProtected_ = softDelOk_ = bookMarksOk_ = softDelOn_ = false;
}

void TqkTableExtended::AssignTo(TTable& clone) const {
  TTable::AssignTo(clone);
  // A clone of another class gets just the TTable settings. The member is set directly, without
  // the setter's checks. Each open in memory builds a new database, so a clone does not share rows
  // with its source.
  if (auto* extended = dynamic_cast<TqkTableExtended*>(&clone)) extended->tableMode_ = tableMode_;
}

// ---- TqkTableUtilities -------------------------------------------------------------------

const ClassInfo& TqkTableUtilities::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TqkTableUtilities>("TqkTableUtilities", &TqkTableExtended::StaticClass())
          .Creator()
          .Build();
  return info;
}

// ---- TqkTable -------------------------------------------------------------------------------

const ClassInfo& TqkTable::StaticClass() {
  using C = TqkTable;
  static const ClassInfo info =
      ClassBuilder<C>("TqkTable", &TqkTableUtilities::StaticClass())
          .Creator()
          .Property("TableFullName", &C::TableFullName, &C::SetTableFullName, {.stored = false})
          .Property("PostBeforeClose", &C::PostBeforeClose, &C::SetPostBeforeClose,
                    {.defaultValue = false})
          .Property("HideLinkingKeys", &C::HideLinkingKeys, &C::SetHideLinkingKeys,
                    {.defaultValue = false})
          .Property("WasOpen", &C::WasOpen, &C::SetWasOpen, {.defaultValue = false})
          .Property("LeaveOpen", &C::LeaveOpen, &C::SetLeaveOpen, {.defaultValue = false})
          .Build();
  return info;
}

// A backslash marks the database name as a directory: "C:\data" and "orders" give
// "C:\data\orders", with no second backslash if one is already there. Any other name is taken as
// an alias: "Sales" gives ":Sales:orders".
std::string TqkTable::TableFullName() const {
  const std::string& database = DatabaseName();
  if (database.find('\\') == std::string::npos) return ":" + database + ":" + TableName();
  return (database.back() == '\\' ? database : database + "\\") + TableName();
}

void TqkTable::SetTableFullName(const std::string& fullName) {
  Close();
  // Backslashes are tested before colons, because a path such as "C:\data\orders" also has a colon
  // after the drive letter.
  const size_t backslash = fullName.rfind('\\');
  if (backslash != std::string::npos) {
    SetDatabaseName(fullName.substr(0, backslash));
    SetTableName(fullName.substr(backslash + 1));
    return;
  }
  // For ":Sales:orders" the last colon is at 6, left is ":Sales", and the part after its first
  // colon gives "Sales". "Sales:orders" leads to the same result. A name without a colon changes
  // only the table and keeps the database.
  const size_t colon = fullName.rfind(':');
  if (colon == std::string::npos) {
    SetTableName(fullName);
    return;
  }
  const std::string left = fullName.substr(0, colon);
  const size_t first = left.find(':');
  SetDatabaseName(first == std::string::npos ? left : left.substr(first + 1));
  SetTableName(fullName.substr(colon + 1));
}

void TqkTable::Loaded() {
  TqkTableUtilities::Loaded();
  // Replaces any WasOpen value read from the stream. It is taken after the inherited Loaded, which
  // closes in-memory tables, so for those it is false.
  wasOpen_ = Active();
}

void TqkTable::DoOpen() {
  // The key fields of the active index are needed below, so the table must be open first.
  TqkTableUtilities::DoOpen();
  if (!hideLinkingKeys_ || MasterSource() == nullptr) return;
  int linked = 0;
  for (char c : MasterFields() + ";")
    if (c == ';') ++linked;
  // "a;b" links two fields; a trailing ";" adds none.
  if (!MasterFields().empty() && MasterFields().back() == ';') --linked;
  // An empty string still counts one separator, the one added above, so it is set back to 0 here.
  if (MasterFields().empty()) linked = 0;
  // The first index fields are the ones matched to the master, so they hold the same values in
  // every row shown. The second bound covers a list with more fields than the index has.
  for (int i = 0; i < linked && i < IndexFieldCount(); ++i) IndexFields(i)->SetVisible(false);
}

// WasOpen is left out: it records how this component was loaded. The full name needs no copy,
// being made from the database and table names.
void TqkTable::AssignTo(TTable& clone) const {
  TqkTableUtilities::AssignTo(clone);
  if (auto* table = dynamic_cast<TqkTable*>(&clone)) {
    table->postBeforeClose_ = postBeforeClose_;
    table->hideLinkingKeys_ = hideLinkingKeys_;
    table->leaveOpen_ = leaveOpen_;
  }
}

void RegisterTableClasses() {
  ComponentClasses().Register(TTable::StaticClass());
  ComponentClasses().Register(TqkTableExtended::StaticClass());
  ComponentClasses().Register(TqkTableUtilities::StaticClass());
  ComponentClasses().Register(TqkTable::StaticClass());
}

}  // namespace tralvo
