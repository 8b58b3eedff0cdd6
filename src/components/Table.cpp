/*
 * Moves through a SQLite table row by row without keeping a cursor open: a move builds a SELECT
 * from the current order, the master values and a key, and the last row fetched stays in row_.
 * DoOpen finds the file and table, prepares fields and identity slots, then calls ApplyOrder,
 * which must come before the first fetch. RangesAfter turns a key into index ranges, which MoveBy,
 * RecNo and GotoNearest walk one after another. recNo_ and count_ are cached numbers, worked out
 * again on demand once they have been cleared.
 */
#include "components/Table.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/TextUtil.h"
#include "components/DatabaseError.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Paths.h"

namespace tralvo {

using sqlite::OwnedValue;

template <>
const EnumInfo& EnumInfoOf<TTableType>() {
  static const EnumInfo info{"ttDefault", "ttParadox", "ttDBase", "ttFoxPro", "ttASCII"};
  return info;
}

namespace {

// Words are matched anywhere in the declaration, so the order of the tests decides: DATETIME also
// contains DATE and has to be tested first. A declaration with none of the words, such as
// VARCHAR(30) or an empty one, becomes a string.
TFieldType FieldTypeOf(const std::string& declared) {
  const std::string type = UpperCase(declared);
  auto has = [&](std::string_view word) { return type.find(word) != std::string::npos; };
  if (has("BOOL")) return TFieldType::ftBoolean;
  if (has("MONEY") || has("CURRENCY")) return TFieldType::ftCurrency;
  if (has("INT")) return TFieldType::ftInteger;
  if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL"))
    return TFieldType::ftFloat;
  if (has("DATETIME") || has("TIMESTAMP")) return TFieldType::ftDateTime;
  if (has("DATE")) return TFieldType::ftDate;
  if (has("MEMO") || has("CLOB")) return TFieldType::ftMemo;
  if (has("BLOB")) return TFieldType::ftBlob;
  return TFieldType::ftString;
}

// "VARCHAR(30)" gives 30; nothing without a size.
std::optional<int> DeclaredSize(const std::string& declared) {
  const size_t open = declared.find('(');
  if (open == std::string::npos) return std::nullopt;
  // The number ends at the first character that is not a digit, so DECIMAL(10,2) gives 10.
  // VARCHAR(1000) is cut to 255, and VARCHAR(0) counts as having no size.
  const int size = std::atoi(declared.c_str() + open + 1);
  return size > 0 ? std::optional<int>(std::min(size, 255)) : std::nullopt;
}

// Empty parts are skipped, so a term without a condition leaves no stray AND. If nothing remains
// the result is empty, and the callers then leave out WHERE.
std::string JoinAnd(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += " AND ";
    text += part;
  }
  return text;
}

std::vector<std::string> SplitSemicolons(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    // The clamp turns "not found" into the end of the text, so the last item is taken and start
    // then passes the end and stops the loop. "a; ;b" gives a and b.
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string item = Trim(std::string_view(text).substr(start, end - start));
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

// The collation goes into ORDER BY and into the key comparisons alike, so sorting and ranges
// agree. City with NOCASE gives "City" COLLATE "NOCASE".
std::string ColumnExpression(const std::string& name, const std::string& collation) {
  std::string expression = sqlite::QuoteIdentifier(name);
  if (!collation.empty() && !SameText(collation, "BINARY"))
    expression += " COLLATE " + sqlite::QuoteIdentifier(collation);
  return expression;
}

}  // namespace

// A position: the row's identity (row id or primary key) and, when it was
// known, its record number at that data version.
class TTable::Bookmark : public TBookmarkData {
 public:
  // Holds one value per entry of identitySlots_, in the same order. It stays empty when there was
  // no current row, and GotoBookmark then goes to the first record.
  std::vector<OwnedValue> identity;
  std::optional<int> recNo;
  int64_t dataVersion = 0;
};

// ---- class table -------------------------------------------------------------------

const ClassInfo& TTable::StaticClass() {
  using C = TTable;
  static const ClassInfo info =
      ClassBuilder<C>("TTable", &TDataSet::StaticClass())
          .Creator()
          .Property<const std::string&, const std::string&>("DatabaseName", &C::DatabaseName,
                                                            &C::SetDatabaseName)
          .Property<const std::string&, const std::string&>("TableName", &C::TableName,
                                                            &C::SetTableName)
          .Property("TableType", &C::TableType, &C::SetTableType, {.defaultValue = int64_t{0}})
          .Property<const std::string&, const std::string&>("IndexName", &C::IndexName,
                                                            &C::SetIndexName)
          .Property<const std::string&, const std::string&>("IndexFieldNames", &C::IndexFieldNames,
                                                            &C::SetIndexFieldNames)
          .Property("MasterSource", &C::MasterSource, &C::SetMasterSource)
          .Property<const std::string&, const std::string&>("MasterFields", &C::MasterFields,
                                                            &C::SetMasterFields)
          .ReadOnly("IndexFieldCount", &C::IndexFieldCount, {.stored = false})
          .Build();
  return info;
}

TTable::~TTable() {
  // The fields go with the components; the connection goes last.
  row_.clear();
  keyBuffer_.clear();
  masterValues_.clear();
}

// ---- settings ------------------------------------------------------------------------

void TTable::SetDatabaseName(const std::string& name) {
  // Setting the same name again leaves an open table alone. A new name closes it, and opening
  // again is left to the caller.
  if (name == databaseName_) return;
  Close();
  databaseName_ = name;
}

void TTable::SetTableName(const std::string& name) {
  if (name == tableName_) return;
  Close();
  tableName_ = name;
}

// The two ways to name an order exclude each other: setting the index name clears the field names,
// and setting the field names clears the index name.
void TTable::SetIndexName(const std::string& name) {
  ChangeOrder(name, {});
}

void TTable::SetIndexFieldNames(const std::string& names) {
  ChangeOrder({}, names);
}

// An order the table cannot take leaves the old one in place.
void TTable::ChangeOrder(const std::string& indexName, const std::string& fieldNames) {
  const std::string oldName = indexName_;
  const std::string oldFields = indexFieldNames_;
  indexName_ = indexName;
  indexFieldNames_ = fieldNames;
  // On a closed table the names are just stored; DoOpen checks them when it applies the order.
  if (!Active()) return;
  try {
    ApplyOrder();
  } catch (...) {
    indexName_ = oldName;
    indexFieldNames_ = oldFields;
    // Runs again with the old names so that order_ and keyFields_ agree with them before the error
    // goes on to the caller.
    ApplyOrder();
    throw;
  }
  // A new order starts at its first record; the old position is not carried over.
  First();
}

void TTable::SetMasterSource(TDataSource* source) {
  masterSource_ = source;
  masterValues_.clear();
  recNo_.reset();
  count_.reset();
}

void TTable::Notification(TComponent* component, Operation operation) {
  TDataSet::Notification(component, operation);
  if (operation == Operation::Remove && component == masterSource_.get()) masterSource_ = nullptr;
}

std::vector<std::string> TTable::IndexNames() const {
  std::vector<std::string> names;
  for (const sqlite::IndexInfo& index : info_.indexes)
    if (!index.primaryKey) names.push_back(index.name);
  return names;
}

bool TTable::DatabaseReadOnly() const {
  return db_ != nullptr && db_->IsReadOnly();
}

// ---- opening --------------------------------------------------------------------------

std::string TTable::ResolveDatabaseFile(const std::string& databaseName,
                                        const std::string& tableName) {
  if (databaseName.empty()) throw EDatabaseError("No database name given for table " + tableName);
  // A slash, a backslash or a colon in second place, as in C:data, marks a path. Other names are
  // looked up as aliases in the hub file.
  const bool isPath = databaseName.find_first_of("/\\") != std::string::npos ||
                      (databaseName.size() > 1 && databaseName[1] == ':');
  std::string file;
  if (isPath) {
    file = NativePath(databaseName);
    if (DirectoryExists(file)) {
      // A directory of table files: "customer" may be written without ".db".
      const std::string directory = IncludeTrailingDelimiter(file);
      file = directory + NativePath(tableName);
      if (!FileExists(file) && ExtractFileExt(tableName).empty()) file += ".db";
      if (!FileExists(file))
        throw EDatabaseError("Table " + tableName + " does not exist in database " + databaseName);
    }
  } else {
    TWebBasicInfo* hub = HubInfo();
    // The alias orders is read from the entry Database.orders. A hub that is not there and an
    // empty entry end in the same error.
    const std::string key = "Database." + databaseName;
    const std::string value = hub != nullptr ? hub->ReadHubValue(key) : std::string();
    if (value.empty())
      throw EDatabaseError("Unknown database alias " + databaseName + ": the hub file has no " +
                           key + " entry");
    file = value;
    if (!IsAbsolutePath(file)) {
      // Relative to the hub file, like the other paths it holds.
      const std::string base = ExtractFilePath(LocateHubFile().path);
      if (!base.empty()) file = IncludeTrailingDelimiter(base) + file;
    }
    file = NativePath(file);
  }
  if (!FileExists(file))
    throw EDatabaseError("Database " + databaseName + " not found: no file " + file);
  return file;
}

std::unique_ptr<sqlite::Database> TTable::OpenDatabase() {
  // The resolved path is kept because ReadEngineProperties later reads the file header from it.
  databaseFile_ = ResolveDatabaseFile(databaseName_, tableName_);
  return std::make_unique<sqlite::Database>(databaseFile_);
}

void TTable::DoOpen() {
  if (tableName_.empty()) throw EDatabaseError(Name() + ": No table name given");
  // The connection stays in a local variable until the table is found, so a failed lookup closes
  // it and leaves db_ as it was.
  std::unique_ptr<sqlite::Database> db = OpenDatabase();
  std::optional<sqlite::TableInfo> info = db->FindTable(tableName_);
  if (!info) {
    // "customer.db" names the table customer, as a table file would.
    const size_t dot = tableName_.rfind('.');
    if (dot != std::string::npos && dot > 0) info = db->FindTable(tableName_.substr(0, dot));
  }
  if (!info)
    throw EDatabaseError("Table " + tableName_ + " does not exist in database " + databaseName_);
  db_ = std::move(db);
  info_ = std::move(*info);
  quotedTable_ = sqlite::QuoteIdentifier(info_.name);

  // Fields: kept across close and open while the columns are the same.
  bool sameFields = FieldCount() == static_cast<int>(info_.columns.size());
  // The lookup by name accepts fields that were moved to another position. Just the number of
  // fields and their names are compared here.
  for (int i = 0; sameFields && i < FieldCount(); ++i)
    sameFields = SameText(Fields(i)->FieldName(), info_.columns[static_cast<size_t>(i)].name) ||
                 FindField(info_.columns[static_cast<size_t>(i)].name) != nullptr;
  if (!sameFields) {
    DestroyFields();
    for (size_t i = 0; i < info_.columns.size(); ++i) {
      const sqlite::ColumnInfo& column = info_.columns[i];
      TField* field = AddField(column.name, FieldTypeOf(column.declaredType), static_cast<int>(i));
      if (std::optional<int> size = DeclaredSize(column.declaredType))
        field->SetDisplayWidth(*size);
    }
  }

  identitySlots_.clear();
  identitySlot_ = -1;
  if (info_.hasRowid) {
    // SelectList puts the row id after the declared columns, so its slot equals the column count:
    // with three columns they take slots 0 to 2 and the row id takes slot 3.
    identitySlot_ = static_cast<int>(info_.columns.size());
    identitySlots_.push_back(identitySlot_);
  } else {
    // A table without row ids is identified by its primary key, and identitySlot_ stays -1 so that
    // no column is taken for the row id.
    std::vector<const sqlite::ColumnInfo*> keys;
    for (const sqlite::ColumnInfo& column : info_.columns)
      if (column.primaryKeyOrder > 0) keys.push_back(&column);
    // Sorted by place in the key, not by place in the table: for columns a, b and PRIMARY KEY (b,
    // a) the slots become 1, 0.
    std::sort(keys.begin(), keys.end(),
              [](auto* a, auto* b) { return a->primaryKeyOrder < b->primaryKeyOrder; });
    for (const sqlite::ColumnInfo* column : keys)
      identitySlots_.push_back(static_cast<int>(column - info_.columns.data()));
  }
  try {
    // The order of these steps matters: ApplyOrder needs the fields and identity slots set above,
    // and First needs the order.
    ApplyOrder();
    ReadEngineProperties();
    dataVersion_ = db_->DataVersion();
    count_.reset();
    recNo_.reset();
    First();
  } catch (...) {
    // An open that fails halfway gives up the connection and the state read from it, so the table
    // does not stay half open.
    DoClose();
    throw;
  }
}

// Drops the connection and what was read through it. The fields stay, so that a later DoOpen can
// keep them together with their display settings.
void TTable::DoClose() {
  ForgetRow();
  keyBuffer_.clear();
  masterValues_.clear();
  order_.clear();
  keyFields_.clear();
  count_.reset();
  recNo_.reset();
  db_.reset();
  pageSize_ = schemaVersion_ = fileFormat_ = 0;
}

void TTable::ReadEngineProperties() {
  auto page = db_->Cached("PRAGMA page_size");
  pageSize_ = page->Step() ? static_cast<int>(page->ColumnInt(0)) : 0;
  auto schema = db_->Cached("PRAGMA schema_version");
  schemaVersion_ = schema->Step() ? static_cast<int>(schema->ColumnInt(0)) : 0;
  // The schema format number of the file header (bytes 44 to 47).
  fileFormat_ = 0;
  std::ifstream file(databaseFile_, std::ios::binary);
  char header[48] = {};
  // A file shorter than 48 bytes or one that cannot be read leaves the format at 0.
  if (file.read(header, sizeof header))
    fileFormat_ =
        static_cast<unsigned char>(header[47]) | (static_cast<unsigned char>(header[46]) << 8);
}

// ---- order ------------------------------------------------------------------------------

const sqlite::IndexInfo* TTable::FindIndexByName(const std::string& name) const {
  for (const sqlite::IndexInfo& index : info_.indexes)
    if (SameText(index.name, name)) return &index;
  return nullptr;
}

// The wanted fields must be the leading columns of the index, in the same order. "City" or
// "City;Name" fits an index on City, Name, but "Name" does not. The first fitting index in the
// list wins.
const sqlite::IndexInfo* TTable::FindIndexForFields(const std::string& names) const {
  const std::vector<std::string> wanted = SplitSemicolons(names);
  for (const sqlite::IndexInfo& index : info_.indexes) {
    if (index.columns.size() < wanted.size()) continue;
    bool leading = true;
    for (size_t i = 0; leading && i < wanted.size(); ++i)
      leading = SameText(index.columns[i].name, wanted[i]);
    if (leading) return &index;
  }
  return nullptr;
}

// Builds the sort columns from the index, or from the primary key when index is null, and pairs
// the SQL expression of a column with its slot in row_, where CurrentKey later finds the value.
std::vector<TTable::OrderColumn> TTable::OrderForIndex(const sqlite::IndexInfo* index) const {
  std::vector<OrderColumn> order;
  auto slotOf = [&](const std::string& name) {
    for (size_t i = 0; i < info_.columns.size(); ++i)
      if (SameText(info_.columns[i].name, name)) return static_cast<int>(i);
    // An expression has no column name to find; ApplyOrder turns away such an index before it
    // calls here.
    return -1;
  };
  auto add = [&](int slot, const std::string& collation) {
    // A column already in the order is not added again, as happens when an index contains a column
    // of the primary key that is also the identity.
    for (const OrderColumn& column : order)
      if (column.slot == slot) return;
    const std::string name = slot == identitySlot_ ? std::string("rowid")
                                                   : info_.columns[static_cast<size_t>(slot)].name;
    order.push_back(
        {slot == identitySlot_ ? std::string("_rowid_") : ColumnExpression(name, collation), slot});
  };
  if (index != nullptr) {
    for (const sqlite::IndexColumn& column : index->columns)
      add(slotOf(column.name), column.collation);
  } else {
    std::vector<const sqlite::ColumnInfo*> keys;
    for (const sqlite::ColumnInfo& column : info_.columns)
      if (column.primaryKeyOrder > 0) keys.push_back(&column);
    std::sort(keys.begin(), keys.end(),
              [](auto* a, auto* b) { return a->primaryKeyOrder < b->primaryKeyOrder; });
    const sqlite::IndexInfo* keyIndex = nullptr;
    for (const sqlite::IndexInfo& candidate : info_.indexes)
      if (candidate.primaryKey) keyIndex = &candidate;
    for (size_t i = 0; i < keys.size(); ++i) {
      // The primary key's index lists its columns in key order, so position i gives the collation
      // of key column i. Without such an index no collation is written.
      const std::string collation =
          keyIndex != nullptr && i < keyIndex->columns.size() ? keyIndex->columns[i].collation : "";
      const int slot = static_cast<int>(keys[i] - info_.columns.data());
      // INTEGER PRIMARY KEY is the row id itself.
      if (info_.hasRowid && keys.size() == 1 && SameText(keys[i]->declaredType, "INTEGER"))
        order.push_back({sqlite::QuoteIdentifier(keys[i]->name), slot});
      else
        add(slot, collation);
    }
    // The row id is unique on its own, so this order needs no identity column after it.
    if (order.size() == 1 && info_.hasRowid && keys.size() == 1 &&
        SameText(keys[0]->declaredType, "INTEGER"))
      return order;
  }
  // The identity breaks ties. Two rows with City Rome and row ids 4 and 9 differ in the order
  // City, _rowid_; without the row id, a move that asks for values beyond Rome would skip the
  // second one.
  for (int slot : identitySlots_) add(slot, "");
  return order;
}

// An index name takes precedence over field names, and with both blank the primary key orders the
// table. The checks throw before order_ is assigned, so a refused index leaves the previous order
// untouched.
void TTable::ApplyOrder() {
  const sqlite::IndexInfo* index = nullptr;
  if (!indexName_.empty()) {
    index = FindIndexByName(indexName_);
    if (index == nullptr)
      throw EDatabaseError("Index " + indexName_ + " does not exist on table " + info_.name);
  } else if (!indexFieldNames_.empty()) {
    index = FindIndexForFields(indexFieldNames_);
    if (index == nullptr)
      throw EDatabaseError("No index for fields '" + indexFieldNames_ + "' on table " + info_.name);
    // The primary key's own index reads as the primary order.
    if (index->primaryKey) index = nullptr;
  }
  if (index != nullptr && index->expression)
    throw EDatabaseError("Index " + index->name + " of table " + info_.name +
                         " orders by an expression and cannot be used");
  order_ = OrderForIndex(index);
  // These are the fields a key or a master link can give values for. order_ can be longer, because
  // the identity may follow them.
  keyFields_.clear();
  expressionIndex_ = false;
  if (index != nullptr) {
    for (const sqlite::IndexColumn& column : index->columns)
      if (TField* field = FindField(column.name)) keyFields_.push_back(field);
  } else {
    std::vector<const sqlite::ColumnInfo*> keys;
    for (const sqlite::ColumnInfo& column : info_.columns)
      if (column.primaryKeyOrder > 0) keys.push_back(&column);
    std::sort(keys.begin(), keys.end(),
              [](auto* a, auto* b) { return a->primaryKeyOrder < b->primaryKeyOrder; });
    for (const sqlite::ColumnInfo* column : keys)
      if (TField* field = FindField(column->name)) keyFields_.push_back(field);
  }
  // The record number and the key values belong to the previous order and mean nothing in the new
  // one.
  recNo_.reset();
  keyBuffer_.clear();
}

// The sequence here fixes the slots of row_: column i of the catalogue is slot i, and the row id,
// if there is one, comes last.
std::string TTable::SelectList() const {
  std::string list;
  for (const sqlite::ColumnInfo& column : info_.columns) {
    if (!list.empty()) list += ", ";
    list += sqlite::QuoteIdentifier(column.name);
  }
  if (info_.hasRowid) list += (list.empty() ? "" : ", ") + std::string("_rowid_");
  return list;
}

// The direction is turned for the whole list at once, so the descending order is the exact mirror
// of the ascending one, and Last can take the first row of it.
std::string TTable::OrderBy(bool ascending) const {
  std::string text;
  for (const OrderColumn& column : order_) {
    if (!text.empty()) text += ", ";
    text += column.expression + (ascending ? " ASC" : " DESC");
  }
  return text;
}

// ---- master link ----------------------------------------------------------------------------

void TTable::RefreshMasterValues() {
  masterValues_.clear();
  masterColumns_ = 0;
  TDataSet* master = masterSource_ ? masterSource_->DataSet() : nullptr;
  // Without an open master no values are set, so FilterTerm adds no condition and the whole table
  // is in range.
  if (master == nullptr || !master->Active() || db_ == nullptr) return;
  const std::vector<std::string> names = SplitSemicolons(masterFields_);
  for (const std::string& name : names) {
    // Master fields beyond the key fields of the current order are ignored: three names on a
    // two-field index use the first two.
    if (masterColumns_ >= static_cast<int>(keyFields_.size())) break;
    TField* field = master->FindField(name);
    if (field == nullptr) throw EDatabaseError(Name() + ": master field '" + name + "' not found");
    // A one-column query turns the text into a SQLite value that can be copied and bound later.
    // Compared with a column of numeric affinity, the text 12 still matches the number 12, because
    // SQLite converts it.
    auto make = db_->Cached("SELECT ?");
    if (field->IsNull())
      make->BindNull();
    else
      make->BindText(field->AsString());
    make->Step();
    masterValues_.push_back(sqlite::CopyValue(make->Column(0)));
    ++masterColumns_;
  }
  recNo_.reset();
  count_.reset();
}

// Master value i restricts order_[i], so the range covers the leading columns of the order. The
// term borrows its pointers from masterValues_ and must not outlive those values.
TTable::Term TTable::FilterTerm() const {
  Term term;
  std::vector<std::string> parts;
  for (int i = 0; i < masterColumns_; ++i) {
    // IS, unlike =, also matches NULL with NULL, so a master field that is NULL selects the rows
    // whose key column is NULL.
    parts.push_back(order_[static_cast<size_t>(i)].expression + " IS ?");
    term.values.push_back(masterValues_[static_cast<size_t>(i)].get());
  }
  term.where = JoinAnd(parts);
  return term;
}

// ---- queries -----------------------------------------------------------------------------------

int TTable::Fetch(const std::vector<Term>& terms, bool ascending, int limit, bool keep) {
  std::vector<Term> all{FilterTerm()};
  all.insert(all.end(), terms.begin(), terms.end());
  std::vector<std::string> parts;
  for (const Term& term : all) parts.push_back(term.where);
  const std::string where = JoinAnd(parts);
  // Values stand in the text as question marks, so moves of the same shape share one cached
  // statement.
  const std::string sql = "SELECT " + SelectList() + " FROM " + quotedTable_ +
                          (where.empty() ? "" : " WHERE " + where) + " ORDER BY " +
                          OrderBy(ascending) + " LIMIT ?";
  auto query = db_->Cached(sql);
  // Binding follows the order in which the terms were joined above, master filter first; otherwise
  // values would land on the wrong question marks.
  for (const Term& term : all)
    for (sqlite3_value* value : term.values) query->Bind(value);
  query->BindInt(limit);
  int rows = 0;
  std::vector<OwnedValue> last;
  while (query->Step()) {
    ++rows;
    if (!keep) continue;
    last.clear();
    for (int i = 0; i < query->ColumnCount(); ++i)
      last.push_back(sqlite::CopyValue(query->Column(i)));
  }
  query->Reset();
  if (keep && rows > 0) {
    // The row is replaced after the query has ended. Pointers from CurrentKey taken before this
    // point become invalid here.
    row_ = std::move(last);
    hasRow_ = true;
  }
  return rows;
}

// Counts the rows of one range inside the master range. Terms are joined and bound in the same
// sequence as in Fetch.
int64_t TTable::Count(const std::vector<Term>& terms) {
  std::vector<Term> all{FilterTerm()};
  all.insert(all.end(), terms.begin(), terms.end());
  std::vector<std::string> parts;
  for (const Term& term : all) parts.push_back(term.where);
  const std::string where = JoinAnd(parts);
  auto query = db_->Cached("SELECT count(*) FROM " + quotedTable_ +
                           (where.empty() ? "" : " WHERE " + where));
  for (const Term& term : all)
    for (sqlite3_value* value : term.values) query->Bind(value);
  const int64_t count = query->Step() ? query->ColumnInt(0) : 0;
  query->Reset();
  return count;
}

std::vector<std::vector<TTable::Term>> TTable::RangesAfter(const std::vector<sqlite3_value*>& key,
                                                           bool forward) const {
  // Rows after a key, in order: those that share the longest prefix come
  // first. Each range is one index range: equal leading columns and one
  // bound on the next. NULLs sort first.
  std::vector<std::vector<Term>> ranges;
  const size_t width = std::min(key.size(), order_.size());
  // Goes from the last column to the first. For the order City, _rowid_ and the key Rome, 4,
  // forward gives City IS Rome AND _rowid_ > 4, then City > Rome. An empty key gives no ranges.
  for (size_t i = width; i-- > 0;) {
    Term prefix;
    std::vector<std::string> parts;
    for (size_t j = 0; j < i; ++j) {
      parts.push_back(order_[j].expression + " IS ?");
      // Terms hold pointers, not copies, so the caller has to keep the key values alive until the
      // ranges have been used.
      prefix.values.push_back(key[j]);
    }
    prefix.where = JoinAnd(parts);
    const bool keyIsNull = key[i] == nullptr || sqlite3_value_type(key[i]) == SQLITE_NULL;
    const std::string& column = order_[i].expression;
    if (forward) {
      Term bound;
      // A comparison with NULL selects nothing, so after a NULL key the following rows are asked
      // for as those that are not NULL.
      if (keyIsNull) {
        bound.where = column + " IS NOT NULL";
      } else {
        bound.where = column + " > ?";
        bound.values.push_back(key[i]);
      }
      ranges.push_back({prefix, bound});
    } else if (!keyIsNull) {
      Term below{column + " < ?", {key[i]}};
      ranges.push_back({prefix, below});
      ranges.push_back({prefix, Term{column + " IS NULL", {}}});
    }
  }
  return ranges;
}

// Needs a current row, which both callers check. The pointers lead into row_ and end with it.
std::vector<sqlite3_value*> TTable::CurrentKey() const {
  std::vector<sqlite3_value*> key;
  for (const OrderColumn& column : order_)
    key.push_back(row_[static_cast<size_t>(column.slot)].get());
  return key;
}

void TTable::ForgetRow() {
  row_.clear();
  hasRow_ = false;
}

// Needs an open connection. A commit by another connection may have added or removed rows, so both
// cached numbers are dropped; the current row itself is not read again.
void TTable::CheckVersion() {
  const int64_t version = db_->DataVersion();
  if (version == dataVersion_) return;
  dataVersion_ = version;
  count_.reset();
  recNo_.reset();
}

// ---- moves --------------------------------------------------------------------------------------

void TTable::First() {
  if (!db_) throw EDatabaseError(Name() + ": Cannot perform this operation on a closed dataset");
  // The master values come first because Fetch filters by them. The row is forgotten before
  // fetching, since Fetch does not clear it when the range is empty.
  RefreshMasterValues();
  ForgetRow();
  Fetch({}, true, 1, true);
  SetBof(true);
  // An empty range is at its beginning and its end at once, with record number 0.
  SetEof(!hasRow_);
  recNo_ = hasRow_ ? 1 : 0;
}

void TTable::Last() {
  if (!db_) throw EDatabaseError(Name() + ": Cannot perform this operation on a closed dataset");
  RefreshMasterValues();
  ForgetRow();
  // Fetches a single row in descending order instead of walking through the table.
  Fetch({}, false, 1, true);
  SetEof(true);
  SetBof(!hasRow_);
  // The last row's number is the count, when one is known for this version.
  CheckVersion();
  // With no known count this leaves the number empty, and RecNo works it out when asked.
  recNo_ = count_;
  if (!hasRow_) recNo_ = 0;
}

int TTable::MoveBy(int distance) {
  if (!db_) throw EDatabaseError(Name() + ": Cannot perform this operation on a closed dataset");
  // Without a current row there is no key to start from, so the call just marks the end it was
  // heading for and reports no movement.
  if (distance == 0 || !hasRow_) {
    if (distance > 0) SetEof(true);
    if (distance < 0) SetBof(true);
    return 0;
  }
  const bool forward = distance > 0;
  const int wanted = forward ? distance : -distance;
  // The key is copied: fetching replaces the row its values point into.
  std::vector<OwnedValue> keyCopy;
  for (sqlite3_value* value : CurrentKey()) keyCopy.push_back(sqlite::CopyValue(value));
  std::vector<sqlite3_value*> key;
  for (const OwnedValue& value : keyCopy) key.push_back(value.get());
  int moved = 0;
  for (const std::vector<Term>& range : RangesAfter(key, forward)) {
    // The rest of the distance carries over to the next range: a move by 5 that finds two rows in
    // the first range asks for three in the second.
    moved += Fetch(range, forward, wanted - moved, true);
    if (moved == wanted) break;
  }
  if (forward) {
    if (moved > 0) SetBof(false);
    // The end is flagged when fewer rows were found than wanted, not on reaching the last row
    // exactly. Moving by -5 from record 3 finds two rows, stays on record 1, sets Bof and returns
    // -2.
    SetEof(moved < wanted);
  } else {
    if (moved > 0) SetEof(false);
    SetBof(moved < wanted);
  }
  // A known number is shifted instead of counted again; an unknown one stays unknown.
  if (recNo_) *recNo_ += forward ? moved : -moved;
  return forward ? moved : -moved;
}

int TTable::RecNo() {
  // A closed table answers -1, an open one without a current row 0.
  if (!db_ || !hasRow_) return db_ ? 0 : -1;
  CheckVersion();
  if (recNo_) return *recNo_;
  std::vector<OwnedValue> keyCopy;
  for (sqlite3_value* value : CurrentKey()) keyCopy.push_back(sqlite::CopyValue(value));
  std::vector<sqlite3_value*> key;
  for (const OwnedValue& value : keyCopy) key.push_back(value.get());
  int64_t before = 0;
  // The number is one more than the rows before the current key: with 3 and 1 rows in two ranges
  // it is 5. The result is kept, because counting may have to read many rows.
  for (const std::vector<Term>& range : RangesAfter(key, false)) before += Count(range);
  recNo_ = static_cast<int>(before + 1);
  return *recNo_;
}

// Gives -1 when closed, otherwise the rows within the master range, counted once and kept until
// the count is cleared.
int TTable::RecordCount() {
  if (!db_) return -1;
  CheckVersion();
  if (!count_) count_ = static_cast<int>(Count({}));
  return *count_;
}

TBookmark TTable::GetBookmark() {
  auto bookmark = std::make_shared<Bookmark>();
  if (!hasRow_) return bookmark;
  for (int slot : identitySlots_)
    bookmark->identity.push_back(sqlite::CopyValue(row_[static_cast<size_t>(slot)].get()));
  bookmark->recNo = recNo_;
  bookmark->dataVersion = dataVersion_;
  return bookmark;
}

void TTable::GotoBookmark(const TBookmark& bookmark) {
  auto* mark = dynamic_cast<const Bookmark*>(bookmark.get());
  // The cast gives null for an empty bookmark and for one made by another kind of dataset, and
  // both are refused.
  if (mark == nullptr || !db_) throw EDatabaseError(Name() + ": Invalid bookmark");
  if (mark->identity.empty()) {
    First();
    return;
  }
  std::vector<std::string> parts;
  Term term;
  for (size_t i = 0; i < identitySlots_.size() && i < mark->identity.size(); ++i) {
    const int slot = identitySlots_[i];
    parts.push_back((slot == identitySlot_
                         ? std::string("_rowid_")
                         : sqlite::QuoteIdentifier(info_.columns[static_cast<size_t>(slot)].name)) +
                    " IS ?");
    term.values.push_back(mark->identity[i].get());
  }
  term.where = JoinAnd(parts);
  // The row is looked up by identity alone: the master range may have moved.
  std::vector<OwnedValue> keptMaster;
  // FilterTerm reads masterValues_ and counts by masterColumns_, so the two have to be emptied
  // together and put back together, on the error path as well.
  keptMaster.swap(masterValues_);
  const int keptColumns = masterColumns_;
  masterColumns_ = 0;
  int found = 0;
  try {
    found = Fetch({term}, true, 1, true);
  } catch (...) {
    masterValues_.swap(keptMaster);
    masterColumns_ = keptColumns;
    throw;
  }
  masterValues_.swap(keptMaster);
  masterColumns_ = keptColumns;
  // Fetch left the current row untouched, so after this error the table still stands where it was.
  if (found == 0) throw EDatabaseError(Name() + ": Record not found");
  SetBof(false);
  SetEof(false);
  recNo_.reset();
  // If the data has changed since the bookmark was taken, the number stays empty and RecNo counts
  // it anew.
  if (mark->recNo && mark->dataVersion == dataVersion_) recNo_ = mark->recNo;
}

std::string TTable::CellText(int column) const {
  // The negative test comes before the cast, which would turn -1 into a huge index. Without a
  // current row row_ is empty, so the text is empty too.
  if (column < 0 || static_cast<size_t>(column) >= row_.size()) return {};
  return sqlite::ValueText(row_[static_cast<size_t>(column)]);
}

bool TTable::CellIsNull(int column) const {
  // A column out of range, or a table without a current row, reads as NULL.
  return column < 0 || static_cast<size_t>(column) >= row_.size() ||
         sqlite::IsNull(row_[static_cast<size_t>(column)]);
}

// ---- keys
// ----------------------------------------------------------------------------------------

void TTable::SetKey() {
  // Starts a new search key: SetKeyValue then fills positions, and GotoKey or GotoNearest searches
  // with them.
  keyBuffer_.clear();
}

void TTable::SetKeyValue(int position, const std::string& value) {
  if (!db_) throw EDatabaseError(Name() + ": Cannot perform this operation on a closed dataset");
  if (position < 0 || position >= IndexFieldCount())
    throw EDatabaseError(Name() + ": key field " + std::to_string(position + 1) +
                         " beyond the index's " + std::to_string(IndexFieldCount()) + " fields");
  // The buffer grows but does not shrink. Setting position 2 first leaves 0 and 1 as empty
  // pointers, which are bound as NULL.
  if (static_cast<int>(keyBuffer_.size()) <= position)
    keyBuffer_.resize(static_cast<size_t>(position) + 1);
  auto make = db_->Cached("SELECT ?");
  // Empty text stands for NULL here, so a key cannot search for an empty string.
  if (value.empty())
    make->BindNull();
  else
    make->BindText(value);
  make->Step();
  keyBuffer_[static_cast<size_t>(position)] = sqlite::CopyValue(make->Column(0));
  make->Reset();
}

// Finds the first row whose leading order columns equal the key values. With one value for a
// two-field index the second field is free, and with no values the first record of the range is
// found. The master range applies as well, so a key that contradicts it finds nothing.
bool TTable::GotoKey() {
  if (!db_) throw EDatabaseError(Name() + ": Cannot perform this operation on a closed dataset");
  RefreshMasterValues();
  const size_t width = std::min(keyBuffer_.size(), keyFields_.size());
  Term term;
  std::vector<std::string> parts;
  for (size_t i = 0; i < width; ++i) {
    parts.push_back(order_[i].expression + " IS ?");
    term.values.push_back(keyBuffer_[i].get());
  }
  term.where = JoinAnd(parts);
  // A failed search leaves the current row and the Bof and Eof flags as they were.
  if (Fetch({term}, true, 1, true) == 0) return false;
  SetBof(false);
  SetEof(false);
  recNo_.reset();
  return true;
}

// Falls back from an exact match to the first row after the key, and then to the last row. With
// keys 10, 20 and 30, a search for 25 lands on 30, and so does a search for 40.
void TTable::GotoNearest() {
  if (GotoKey()) return;
  const size_t width = std::min(keyBuffer_.size(), keyFields_.size());
  std::vector<sqlite3_value*> key;
  // No copies are needed as in MoveBy, because these pointers lead into keyBuffer_, which Fetch
  // does not change.
  for (size_t i = 0; i < width; ++i) key.push_back(keyBuffer_[i].get());
  for (const std::vector<Term>& range : RangesAfter(key, true)) {
    if (Fetch(range, true, 1, true) > 0) {
      SetBof(false);
      SetEof(false);
      recNo_.reset();
      return;
    }
  }
  Last();
}

// ---- clones
// ---------------------------------------------------------------------------------------

void TTable::AssignTo(TTable& clone) const {
  clone.databaseName_ = databaseName_;
  clone.tableName_ = tableName_;
  clone.tableType_ = tableType_;
  clone.indexName_ = indexName_;
  clone.indexFieldNames_ = indexFieldNames_;
  clone.masterFields_ = masterFields_;
  clone.masterSource_ = masterSource_.get();
}

TDataSet* TTable::CloneDataSet(TComponent* owner, const std::string& name) const {
  // Creating through ClassType instead of naming a class lets the copy take the class that
  // ClassType reports for the source.
  TComponent* made = ClassType().Create(owner);
  auto* clone = dynamic_cast<TTable*>(made);
  if (clone == nullptr) {
    TComponent::Free(made);
    throw EDatabaseError("Cannot copy dataset " + Name());
  }
  try {
    if (!name.empty()) clone->SetName(name);
    AssignTo(*clone);
    if (Active()) {
      // The copy opens its own connection and starts at the first record; the position of the
      // source is not carried over.
      clone->Open();
      // The copy's fields take the display properties, order and tags.
      for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields(i);
        if (TField* copy = clone->FindField(field->FieldName())) {
          copy->AssignDisplay(*field);
          // Positions are assigned in rising order, so a field put in place is not pushed away by
          // the ones that follow.
          copy->SetIndex(i);
        }
      }
    }
  } catch (...) {
    // The half-made copy is freed before the error goes on, so that it does not stay behind with
    // its owner.
    TComponent::Free(clone);
    throw;
  }
  return clone;
}

}  // namespace tralvo
