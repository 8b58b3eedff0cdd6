/*
 * Gives each web session its own view of a database table or query: which dataset it reads, which
 * row is current, and how its fields are ordered, shown and indexed. Activate chooses or clones
 * the dataset, opens it and applies the chosen selections; later methods reach it through
 * DataSet(), so they follow whichever copy Activate made current. Base dataset, session copies and
 * chosen names are shared state, and the lists of possible names come from INI sections read by
 * LoadSettings. Between requests GetState packs keys and selections into one text, and SetState
 * activates first and then restores them, because key searches and selections need an open
 * dataset.
 */
#include "components/wdbsorce.h"

#include <algorithm>

#include "base/InfoLog.h"
#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "components/DatabaseError.h"
#include "components/HtmlEscape.h"
#include "components/SettingsCheck.h"
#include "components/Table.h"
#include "core/WebBase.h"
#include "platform/Paths.h"
#include "platform/TickCount.h"
#include "server/htmlcore.h"
#include "sessions/webvars.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TWebDataSourceGotoMode>() {
  static const EnumInfo info{"wgGotoKey", "wgGotoNearest"};
  return info;
}

namespace {

// Empty parts are kept, so positions stay meaningful: "a||b" at '|' gives "a", "" and "b". Empty
// text gives one empty part, never an empty vector.
std::vector<std::string> SplitAt(std::string_view text, char delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(delimiter, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string NameOfEntry(std::string_view text) {
  // Without '=' the find gives npos and the whole text is the name. "Main=CUSTNO,NAME" gives
  // "MAIN".
  return UpperCase(text.substr(0, text.find('=')));
}

void AddWhenMissing(TWebValueList& list, std::string_view name, std::string_view value) {
  // Only absent names are added, so a value already loaded from the INI file wins over the
  // built-in one.
  if (list.IndexOfName(name) < 0) list.Add(std::string(name) + "=" + std::string(value));
}

}  // namespace

// ---- references and display sets ----------------------------------------------------------

std::string TReferenceTable::UpperName(std::string_view name) {
  return UpperCase(name);
}

// Entries are found by upper-case name and hold a callable that stores the new target. An unknown
// name changes nothing and returns false, so callers may offer names that were never registered.
bool TReferenceTable::PointReference(std::string_view name, TComponent* target) {
  const auto entry = entries_.find(UpperName(name));
  if (entry == entries_.end()) return false;
  entry->second(target);
  return true;
}

bool DisplayPatternMatches(std::string_view pattern, std::string_view name) {
  // Only the text before the first '*' takes part in the match. "C?ST*" becomes "C?ST" and accepts
  // "CUSTNO", since '?' stands for one character and what follows the head is not compared.
  const std::string_view head = pattern.substr(0, pattern.find('*'));
  if (name.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i)
    if (head[i] != '?' && UpCase(head[i]) != UpCase(name[i])) return false;
  return true;
}

// Turns the part behind a field name's colon, such as "TX:HL", into one number, here dfText +
// dfHotLabel. Values are added rather than or-ed, so a flag should be named once.
int DisplayFlagsOf(std::string_view flags) {
  static constexpr std::pair<std::string_view, int> kFlags[] = {
      {"TX", dfText},     {"HF", dfHotField}, {"HL", dfHotLabel},    {"HO", dfHold},
      {"CB", dfCheckBox}, {"ED", dfInputBox}, {"RB", dfRadioButton},
  };
  int sum = 0;
  for (const std::string& flag : SplitAt(flags, ':')) {
    const std::string name = Trim(flag);
    if (name.empty()) continue;
    bool known = false;
    for (const auto& [flagName, value] : kFlags)
      if (SameText(name, flagName)) {
        sum += value;
        known = true;
      }
    // An unknown item is read as a decimal number, so flags without a short name can be given by
    // value. Text that is no number adds 0.
    if (!known) sum += std::atoi(name.c_str());
  }
  return sum;
}

// ---- class table -----------------------------------------------------------------------------

TWebDataSource::TWebDataSource(TComponent* owner)
    : TWebAction(owner),
      arrangements_(std::make_unique<TWebIniList>()),
      displaySets_(std::make_unique<TWebIniList>()),
      indexOrders_(std::make_unique<TWebIniList>()),
      fieldSets_(std::make_unique<TWebIniList>()),
      captions_(std::make_unique<TWebIniList>()) {
  // The handler takes the command by reference because HandleCommand empties it when the text
  // turns out to be key values.
  OnSetCommand.Bind([this](TComponent*, std::string& command) { HandleCommand(command); });
  LoadSettings();
}

// Copies go through FreeCopy so that a data source showing one of them is put back on the base
// dataset before the copy is gone.
TWebDataSource::~TWebDataSource() {
  while (!copies_.empty()) FreeCopy(0);
}

const ClassInfo& TWebDataSource::StaticClass() {
  using C = TWebDataSource;
  // Built on the first call and shared by all instances afterwards. Setters registered here do
  // more than store: writing Keys moves the current row, and writing Arrangement or IndexOrder
  // changes the open table.
  static const ClassInfo info =
      ClassBuilder<C>("TWebDataSource", &TWebAction::StaticClass())
          .Creator()
          .Property("DataSource", &C::DataSource, &C::SetDataSource)
          .Property("DataSet", &C::DataSet, &C::SetDataSet, {.stored = false})
          .Property("MaxOpenDataSets", &C::MaxOpenDataSets, &C::SetMaxOpenDataSets,
                    {.defaultValue = int64_t{1}})
          .ReadOnly("OpenDataSets", &C::OpenDataSets, {.stored = false})
          .Property("OpenDataSetRetain", &C::OpenDataSetRetain, &C::SetOpenDataSetRetain,
                    {.defaultValue = int64_t{600}})
          .Property("OpenDataSetVisual", &C::OpenDataSetVisual, &C::SetOpenDataSetVisual,
                    {.defaultValue = true})
          .Property("BendPointers", &C::BendPointers, &C::SetBendPointers, {.defaultValue = false})
          .ReadOnly("RecordCount", &C::RecordCount, {.stored = false})
          .Property("GotoMode", &C::GotoMode, &C::SetGotoMode, {.defaultValue = int64_t{0}})
          .Property("SaveTableName", &C::SaveTableName, &C::SetSaveTableName,
                    {.defaultValue = false})
          .Property("Keys", &C::Keys, &C::SetKeys, {.stored = false})
          .Property<const std::string&, const std::string&>("KeyFieldNames", &C::KeyFieldNames,
                                                            &C::SetKeyFieldNames)
          .Property<const std::string&, const std::string&>("SyncByLiterals", &C::SyncByLiterals,
                                                            &C::SetSyncByLiterals)
          .ReadOnly("Arrangements", &C::Arrangements, {.stored = false})
          .ReadOnly("DisplaySets", &C::DisplaySets, {.stored = false})
          .ReadOnly("IndexOrders", &C::IndexOrders, {.stored = false})
          .ReadOnly("FieldSets", &C::FieldSets, {.stored = false})
          .ReadOnly("Captions", &C::Captions, {.stored = false})
          .Property("Arrangement", &C::Arrangement, &C::SetArrangement, {.stored = false})
          .Property("DisplaySet", &C::DisplaySet, &C::SetDisplaySet, {.stored = false})
          .Property("IndexOrder", &C::IndexOrder, &C::SetIndexOrder, {.stored = false})
          .Property("FieldSet", &C::FieldSet, &C::SetFieldSet, {.stored = false})
          .Property("UsingIndexFieldNames", &C::UsingIndexFieldNames, &C::SetUsingIndexFieldNames,
                    {.defaultValue = false})
          .ReadOnly("ArrangementsDropDown", &C::ArrangementsDropDown, {.stored = false})
          .ReadOnly("DisplaySetsDropDown", &C::DisplaySetsDropDown, {.stored = false})
          .ReadOnly("IndexOrdersDropDown", &C::IndexOrdersDropDown, {.stored = false})
          .ReadOnly("FieldSetsDropDown", &C::FieldSetsDropDown, {.stored = false})
          .EventProperty("BeforeActivate", &C::BeforeActivate)
          .EventProperty("OnAdjArrangement", &C::OnAdjArrangement)
          .EventProperty("OnAdjIndexOrder", &C::OnAdjIndexOrder)
          .EventProperty("OnAdjDisplaySet", &C::OnAdjDisplaySet)
          .EventProperty("OnAdjFieldSet", &C::OnAdjFieldSet)
          .EventProperty("OnFindKeys", &C::OnFindKeys)
          .EventProperty("OnClonedDataSet", &C::OnClonedDataSet)
          .Build();
  return info;
}

// ---- links
// ----------------------------------------------------------------------------------------

void TWebDataSource::SetDataSource(TDataSource* source) {
  dataSource_ = source;
  keyFieldNamesResolved_ = false;
}

TDataSet* TWebDataSource::DataSet() const {
  // The session's copy counts only while several datasets are allowed. With a limit of 1, or
  // before Activate has chosen a copy, the dataset of the data source is used.
  if (maxOpenDataSets_ > 1 && surferCopy_) return surferCopy_.get();
  return dataSource_ ? dataSource_->DataSet() : nullptr;
}

void TWebDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSource_) dataSource_->SetDataSet(dataSet);
}

TTable* TWebDataSource::BaseTable() const {
  // Prefers the dataset remembered at the first activation, since the data source may be showing a
  // session's copy by now. Gives null when the dataset is no table, for instance a query.
  return dynamic_cast<TTable*>(baseDataSet_ ? baseDataSet_.get() : DataSet());
}

void TWebDataSource::SetKeyFieldNames(const std::string& names) {
  keyFieldNames_ = names;
  // The new text may be empty or end in semicolons, so ResolveKeyFieldNames has to run again
  // before it is used.
  keyFieldNamesResolved_ = false;
}

void TWebDataSource::Notification(TComponent* component, Operation operation) {
  TWebAction::Notification(component, operation);
  if (operation != Operation::Remove) return;
  // A copy freed from elsewhere must leave the list, or FreeCopy would later free it again.
  // Entries whose pointer is already null are dropped in the same pass.
  std::erase_if(copies_, [component](const PrivateCopy& copy) {
    return copy.dataSet.get() == component || !copy.dataSet;
  });
}

TWebBasicSession* TWebDataSource::Session() const {
  return dynamic_cast<TWebBasicSession*>(WebSession());
}

std::string TWebDataSource::SessionLiteral(const std::string& name) const {
  // Gives empty text when there is no session, so a caller cannot tell that case from an empty
  // literal.
  TWebBasicSession* session = Session();
  return session != nullptr ? session->Literals()->ValueOf(name) : std::string();
}

// Database errors are tested first and reported under their own class name. The text goes to the
// page only while the output is active, but is added to the action's errors in both cases.
void TWebDataSource::ReportError(const std::exception& error) {
  const auto* database = dynamic_cast<const EDatabaseError*>(&error);
  const std::string className =
      database != nullptr
          ? EDatabaseError::kClassName
          : (dynamic_cast<const TWebException*>(&error) != nullptr ? "TWebException" : "Exception");
  const std::string text = className + ": " + error.what();
  if (auto* output = dynamic_cast<TWebOutput*>(WebOutput()); output != nullptr && output->Active())
    output->Log(this, EscapeDataText(text));
  AddActionError(text);
}

// ---- update and settings ------------------------------------------------------------------------

bool TWebDataSource::DoUpdate() {
  const bool linked = TWebAction::DoUpdate();
  // The lists are read again on each update, even if the base class reports false, so edits to the
  // INI file take effect without a new component.
  LoadSettings();
  return linked && DataSet() != nullptr;
}

void TWebDataSource::LoadSettings() {
  // This destroys the lists DropDown returned earlier, so pointers to them must not be kept across
  // a call.
  dropDowns_.clear();
  TWebBasicApp* app = WebApp();
  std::string problem = AppSettingsProblem(app);
  // Section names are built from the component name, such as "Orders.IndexOrder" for a component
  // named Orders, so nothing can be read while the name is empty.
  if (problem.empty() && !Name().empty()) {
    try {
      arrangements_->LoadSection(app->WebIni(), Name() + ".Arrangement");
      displaySets_->LoadSection(app->WebIni(), Name() + ".DisplaySet");
      indexOrders_->LoadSection(app->WebIni(), Name() + ".IndexOrder");
      fieldSets_->LoadSection(app->WebIni(), Name() + ".FieldSet");
      captions_->LoadSection(app->WebIni(), Name() + ".Captions");
    } catch (const std::exception& error) {
      // Loading stops at the first section that throws; the lists loaded before it keep their new
      // content.
      problem = std::string("WebIni: \r\nException: ") + error.what();
    }
  }
  // Headless, the modal message goes to the info log.
  if (!problem.empty() && app != nullptr)
    WriteInfoLog(Name() + ":\r\n" + problem + ".\r\nINI file not updated.");
  // The default captions are added after loading and also after a failure, so DropDown finds a
  // caption for each of the four kinds.
  AddWhenMissing(*captions_, "Arrangement", "  <B>Arrangement</B>:");
  AddWhenMissing(*captions_, "IndexOrder", "  <B>Index Order</B>:");
  AddWhenMissing(*captions_, "DisplaySet", "  <B>Display Set</B>:");
  AddWhenMissing(*captions_, "FieldSet", "  <B>Field Set</B>:");
}

int TWebDataSource::VerbCount() const {
  // The five own verbs come first and the inherited ones follow, so index 6 is the base class's
  // verb 1. VerbText and RunVerb use the same offset of 5, and all three must change together.
  return 5 + TWebAction::VerbCount();
}

std::string TWebDataSource::VerbText(int index) const {
  static const char* kVerbs[] = {"Edit Arrangements", "Edit Display Sets", "Edit Index Orders",
                                 "Edit Field Sets", "Edit Captions"};
  if (index >= 0 && index < 5) return kVerbs[index];
  return TWebAction::VerbText(index - 5);
}

void TWebDataSource::RunVerb(int index) {
  // The order must match kVerbs in VerbText, because the same index picks the text and the list.
  TWebIniList* lists[] = {arrangements_.get(), displaySets_.get(), indexOrders_.get(),
                          fieldSets_.get(), captions_.get()};
  if (index >= 0 && index < 5) {
    // The list editors belong to the desktop; headless the request is logged.
    WriteInfoLog(Name() + ": " + VerbText(index) + " [" + lists[index]->Section() + "]");
    return;
  }
  TWebAction::RunVerb(index - 5);
}

// ---- commands
// ------------------------------------------------------------------------------------

void TWebDataSource::HandleCommand(std::string& command) {
  if (command.empty()) return;
  // The whole list is scanned before acting, so the order of items does not matter. CLOSE wins
  // over Activate: "Activate,CLOSE" only closes.
  bool close = false;
  bool activate = false;
  for (std::string_view item : SplitCommas(command)) {
    if (SameText(TrimView(item), "CLOSE")) close = true;
    if (SameText(TrimView(item), "Activate")) activate = true;
  }
  if (close) {
    TWebBasicSession* session = Session();
    // Must be built exactly as in Activate, since the name is the only link between a session and
    // its copy. Session 12 owns "DataSet12"; without a session the number is 0.
    const std::string copyName =
        "DataSet" + std::to_string(session != nullptr ? session->SessionNumber() : 0);
    for (size_t i = 0; i < copies_.size(); ++i)
      if (copies_[i].dataSet && SameText(copies_[i].dataSet->Name(), copyName)) {
        FreeCopy(i);
        return;
      }
    // Reached when the session has no copy of its own. The shared dataset is only closed, not
    // freed, because this component does not create it.
    if (TDataSet* shared = dataSource_ ? dataSource_->DataSet() : nullptr) shared->Close();
    return;
  }
  if (activate) {
    Activate();
    return;
  }
  // Anything else is taken as key values and kept as a session literal; without a session the text
  // is dropped.
  if (TWebBasicSession* session = Session())
    session->Literals()->SetValue(Name() + ".keys", command);
  // A key text is no method name.
  command.clear();
}

// ---- activation
// ------------------------------------------------------------------------------------

void TWebDataSource::FreeCopy(size_t index) {
  TDataSet* copy = copies_[index].dataSet.get();
  // The entry is removed before the copy is freed, because freeing can call Notification, which
  // itself erases from copies_. The raw pointer is taken first for the same reason.
  copies_.erase(copies_.begin() + static_cast<std::ptrdiff_t>(index));
  if (copy == nullptr) return;
  // Without this the data source would go on pointing at a dataset that is about to be destroyed.
  if (dataSource_ && dataSource_->DataSet() == copy) dataSource_->SetDataSet(baseDataSet_.get());
  if (surferCopy_.get() == copy) surferCopy_ = nullptr;
  TComponent::Free(copy);
}

void TWebDataSource::TrimCopies() {
  // With a maximum of 1 no private copies are used, so those left from a higher setting are freed.
  // With a maximum of 5, up to 5 may stay.
  const size_t limit = maxOpenDataSets_ == 1 ? 0 : static_cast<size_t>(maxOpenDataSets_);
  // One place is kept for the surfer being activated when a copy is made.
  while (copies_.size() > limit) FreeCopy(0);
  const uint32_t now = GetTickCount();
  // The signed difference keeps working when the tick counter wraps: expiry 0xFFFFFFF0 and now
  // 0x10 give 32, so the copy has expired. This holds for retention times below 2^31 milliseconds,
  // about 24 days. Running backwards keeps the indexes still to be visited valid after an erase.
  for (size_t i = copies_.size(); i-- > 0;)
    if (static_cast<int32_t>(now - copies_[i].expiry) >= 0) FreeCopy(i);
}

// Makes one dataset current for the session, opens it and applies the selections. With a maximum
// above 1 the session's copy is reused or cloned; otherwise the data source's own dataset is used.
void TWebDataSource::Activate() {
  RemoveCommandItem("Activate");
  // Cleared before trimming, so that DataSet() does not answer with the copy of the previously
  // served session.
  surferCopy_ = nullptr;
  TrimCopies();
  if (DataSet() == nullptr && !baseDataSet_) return;
  // Remembered only once. Later the data source may show a copy, which must not be mistaken for
  // the base dataset that clones are made from.
  if (!baseDataSet_) baseDataSet_ = dataSource_ ? dataSource_->DataSet() : nullptr;

  TDataSet* dataSet = nullptr;
  PrivateCopy* held = nullptr;
  if (maxOpenDataSets_ > 1) {
    TWebBasicSession* session = Session();
    const std::string copyName =
        "DataSet" + std::to_string(session != nullptr ? session->SessionNumber() : 0);
    // The copy being activated moves to the young end: the one activated
    // longest ago is the first to make room.
    for (size_t i = 0; i < copies_.size(); ++i)
      if (copies_[i].dataSet && SameText(copies_[i].dataSet->Name(), copyName)) {
        // Copied before the erase, which would otherwise destroy the entry being moved.
        PrivateCopy copy = copies_[i];
        copies_.erase(copies_.begin() + static_cast<std::ptrdiff_t>(i));
        copies_.push_back(copy);
        held = &copies_.back();
        break;
      }
    if (held == nullptr) {
      // The oldest copy makes room before a new one comes.
      while (!copies_.empty() && static_cast<int>(copies_.size()) >= maxOpenDataSets_) FreeCopy(0);
      TDataSet* made = CloneDataSet(copyName);
      // The 0 is only a placeholder; the real expiry is written after the dataset has been opened.
      copies_.push_back({made, 0});
      // This points into the vector, so no entry may be added or removed until the expiry has been
      // written below.
      held = &copies_.back();
      OnClonedDataSet(this);
    }
    dataSet = held->dataSet.get();
    if (openDataSetVisual_ && dataSource_) dataSource_->SetDataSet(dataSet);
  }
  // The handler may replace the dataset. If it leaves null, activation ends here with nothing
  // opened.
  if (BeforeActivate) {
    TDataSet* supplied = dataSet;
    BeforeActivate(this, supplied);
    if (supplied == nullptr) return;
    dataSet = supplied;
  } else if (dataSet == nullptr) {
    dataSet = dataSource_ ? dataSource_->DataSet() : baseDataSet_.get();
  }
  if (dataSet == nullptr) return;
  // Set before the calls below, because CountRecords and the Apply methods ask DataSet() for their
  // dataset.
  if (maxOpenDataSets_ > 1) surferCopy_ = dataSet;
  // Opening an already open dataset has no effect, so it is closed first when SetParams returns
  // true; the new parameters then count.
  if (SetParams()) dataSet->Close();
  dataSet->Open();
  recordCount_ = CountRecords();
  // The retention time is in seconds and ticks are in milliseconds: 600 gives 600000. Each
  // activation starts the time afresh.
  if (held != nullptr) held->expiry = GetTickCount() + openDataSetRetain_ * 1000u;
  if (!dataSet->Active()) return;
  // An arrangement names both a display set and an index order, so those two are applied directly
  // only when no arrangement is chosen.
  if (!arrangement_.empty()) {
    ApplyArrangement();
  } else {
    ApplyIndexOrder();
    ApplyDisplaySet();
  }
}

TDataSet* TWebDataSource::CloneDataSet(const std::string& name) {
  // Cloning starts from the base dataset, so one session's index or field visibility is not passed
  // on to another's copy.
  TDataSet* base = baseDataSet_ ? baseDataSet_.get() : DataSet();
  if (base == nullptr) throw TWebException(this, "no dataset to copy");
  return base->CloneDataSet(this, name);
}

int TWebDataSource::CountRecords() {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !dataSet->Active()) return 0;
  int count = -1;
  try {
    count = dataSet->RecordCount();
  } catch (const std::exception&) {
    count = -1;
  }
  // Some datasets cannot count, or count only the rows fetched so far. A result of -1, or of at
  // most 1 while a row is present, is therefore checked by going to the last row and reading its
  // number. This ends on the first row, so the former position is lost.
  if (count == -1 || (count <= 1 && !dataSet->Eof())) {
    dataSet->Last();
    count = dataSet->RecNo();
    dataSet->First();
  }
  return std::max(count, 0);
}

// Redirects named references from the base dataset and its fields to those in use, so code holding
// these names works on the session's copy. When the base itself is in use, they point back to it.
void TWebDataSource::Bend() {
  TNamedReferences* references =
      references_ != nullptr ? references_ : dynamic_cast<TNamedReferences*>(Owner());
  TDataSet* base = baseDataSet_.get();
  TDataSet* inUse = DataSet();
  if (references == nullptr || base == nullptr || inUse == nullptr) return;
  // Fields are paired by position, not by name, so both datasets need the same number of fields in
  // the same order.
  if (base->FieldCount() != inUse->FieldCount())
    throw TWebException(this, "wrong number of fields");
  references->PointReference(base->Name(), inUse);
  for (int i = 0; i < base->FieldCount(); ++i)
    if (!base->Fields(i)->Name().empty())
      references->PointReference(base->Fields(i)->Name(), inUse->Fields(i));
}

void TWebDataSource::DoExecute() {
  // Pending state is brought in first, because the test below activates only an updated component.
  if (HasPendingState()) Update();
  if (IsUpdated()) {
    try {
      Activate();
    } catch (const EDatabaseError& error) {
      // A missing database or table: said on the page, and the page goes on.
      ReportError(error);
    }
    if (bendPointers_) Bend();
  }
  TWebAction::DoExecute();
  // Activation can leave the dataset on its first row, so the row of the last key text is looked
  // up again at the end.
  FindKeys(keyText_);
}

// ---- keys
// ---------------------------------------------------------------------------------------------

std::string TWebDataSource::Keys() const {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !dataSet->Active() || !dataSet->HasCurrentRow()) return {};
  // The cast is needed because resolving stores its result. It may also move the table for a
  // moment and return by bookmark, so the field values are read after it.
  const std::string names = const_cast<TWebDataSource*>(this)->ResolveKeyFieldNames();
  if (names.empty()) return {};
  TWebBasicApp* app = WebApp();
  if (app == nullptr || app->CurrentSession() == 0) return {};
  std::string keys;
  // A flag rather than a test for empty text: if the first key value is empty and the second is 3,
  // the result must be ";3" so that the positions stay right.
  bool first = true;
  for (const std::string& name : SplitAt(names, ';')) {
    TField* field = dataSet->FindField(Trim(name));
    if (field == nullptr) continue;
    if (!first) keys += ";";
    keys += field->AsString();
    first = false;
  }
  return keys;
}

void TWebDataSource::SetKeys(const std::string& keys) {
  // Kept as well as used, since FindKeys does nothing before the component is updated; DoExecute
  // then repeats the search with this text.
  keyText_ = keys;
  FindKeys(keys);
}

bool TWebDataSource::FindKeys(const std::string& keys) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return false;
  if (!IsUpdated() && !IsUpdating()) return true;
  std::string text = keys;
  // Text of semicolons alone, such as ";;", holds no value and counts as empty, which means the
  // first row.
  const bool empty = std::all_of(text.begin(), text.end(), [](char c) { return c == ';'; });
  try {
    if (empty && dataSet->Active()) dataSet->First();
  } catch (const std::exception& error) {
    ReportError(error);
    return false;
  }
  // An empty key is already settled by going to the first row, so the handler is called with
  // handled set to true. GotoKeys runs only if the flag is false after the call.
  bool handled = empty;
  OnFindKeys(this, text, handled);
  if (handled) return empty;
  return GotoKeys(text);
}

bool TWebDataSource::IsDBaseTable(TDataSet* dataSet) const {
  auto* table = dynamic_cast<TTable*>(dataSet);
  if (table == nullptr) return false;
  return table->TableType() == TTableType::ttDBase ||
         (table->TableType() == TTableType::ttDefault &&
          SameText(ExtractFileExt(table->TableName()), ".DBF"));
}

// Selects the index that key values refer to. Other tables get there by clearing both index
// properties, which selects the primary index. dBase tables have none, so they take the base
// table's index, or the key field names if there is no base table.
void TWebDataSource::SelectKeyIndex() {
  auto* table = dynamic_cast<TTable*>(DataSet());
  if (table == nullptr) return;
  if (IsDBaseTable(table)) {
    TTable* base = dynamic_cast<TTable*>(baseDataSet_.get());
    if (base != nullptr && !base->IndexName().empty())
      table->SetIndexName(base->IndexName());
    else if (base != nullptr)
      table->SetIndexFieldNames(base->IndexFieldNames());
    else
      table->SetIndexFieldNames(keyFieldNames_);
    return;
  }
  if (!table->IndexName().empty()) table->SetIndexName("");
  if (!table->IndexFieldNames().empty()) table->SetIndexFieldNames("");
}

// Sources are tried in order: the KeyFieldNames property, the application default
// "<name>.KeyFields", then the fields of the table's key index. The result is cached until
// SetDataSource or SetKeyFieldNames clears the flag.
std::string TWebDataSource::ResolveKeyFieldNames() {
  if (keyFieldNamesResolved_) return keyFieldNames_;
  std::string names = keyFieldNames_;
  if (names.empty() && WebApp() != nullptr) names = WebApp()->AppDefault(Name() + ".KeyFields");
  auto* table = dynamic_cast<TTable*>(DataSet());
  if (names.empty() && table != nullptr && table->Active()) {
    // Index, master link and row are saved because reading the key index changes the table. Index
    // name and index field names exclude each other, so only one of them is put back.
    const std::string indexName = table->IndexName();
    const std::string indexFields = table->IndexFieldNames();
    TDataSource* master = table->MasterSource();
    TBookmark mark = table->GetBookmark();
    try {
      table->SetMasterSource(nullptr);
      SelectKeyIndex();
      // Index fields CUSTNO and ORDERNO give "CUSTNO;ORDERNO;"; the semicolon at the end is cut
      // off below.
      for (int i = 0; i < table->IndexFieldCount(); ++i)
        names += table->IndexFields(i)->FieldName() + ";";
      if (!indexName.empty())
        table->SetIndexName(indexName);
      else
        table->SetIndexFieldNames(indexFields);
      table->SetMasterSource(master);
      table->GotoBookmark(mark);
    } catch (const std::exception& error) {
      table->SetMasterSource(master);
      ReportError(error);
    }
  }
  while (!names.empty() && names.back() == ';') names.pop_back();
  keyFieldNames_ = names;
  keyFieldNamesResolved_ = true;
  return keyFieldNames_;
}

// Searches the table by its key index and then puts index and master link back as they were. A
// dataset that is no table gives false without an error.
bool TWebDataSource::GotoKeys(const std::string& keys) {
  auto* table = dynamic_cast<TTable*>(DataSet());
  if (table == nullptr) return false;
  bool found = false;
  std::string indexName;
  std::string indexFields;
  TDataSource* master = nullptr;
  // Becomes true once the old settings have been read. Without it, a failing Open would make the
  // error path write empty index names into the table.
  bool restore = false;
  try {
    if (!table->Active()) table->Open();
    indexName = table->IndexName();
    indexFields = table->IndexFieldNames();
    master = table->MasterSource();
    restore = true;
    // With a master link only the detail rows of the current master could be found; the search is
    // meant to cover the whole table.
    table->SetMasterSource(nullptr);
    SelectKeyIndex();
    if (!table->ExpIndex()) {
      if (table->IndexFieldCount() == 0)
        throw EDatabaseError(table->ClassName() + " " + table->Name() + " uses no index");
      table->SetKey();
      const std::vector<std::string> values = SplitAt(keys, ';');
      // Values go to index fields by position. With "1001;7;9" and an index of two fields, 9 is
      // ignored; with "1001" alone, the second field gets no value.
      for (int i = 0; i < table->IndexFieldCount() && i < static_cast<int>(values.size()); ++i) {
        std::string value = values[static_cast<size_t>(i)];
        // "CUSTNO^" takes the value of the session literal CUSTNO.
        if (!value.empty() && value.back() == '^')
          value = SessionLiteral(value.substr(0, value.size() - 1));
        table->SetKeyValue(i, value);
      }
    }
    if (keys.empty()) {
      table->First();
      found = true;
    } else if (gotoMode_ == TWebDataSourceGotoMode::wgGotoNearest) {
      table->GotoNearest();
      // A nearest search counts as found even when no row has exactly these values.
      found = true;
    } else {
      found = table->GotoKey();
    }
    // Taken while the found row is still current, because restoring the index and master link can
    // move the table. Going to the bookmark must come after both are back.
    TBookmark mark = table->GetBookmark();
    restore = false;
    if (!indexName.empty())
      table->SetIndexName(indexName);
    else
      table->SetIndexFieldNames(indexFields);
    table->SetMasterSource(master);
    try {
      if (found) table->GotoBookmark(mark);
    } catch (const std::exception&) {
      // The row may have left the master's range; the table stays where it is.
    }
  } catch (const std::exception& error) {
    if (restore) {
      try {
        if (!indexName.empty())
          table->SetIndexName(indexName);
        else
          table->SetIndexFieldNames(indexFields);
      } catch (const std::exception&) {
        // The first error is the one worth reporting.
      }
      table->SetMasterSource(master);
    }
    ReportError(error);
    return false;
  }
  return found;
}

// ---- selections
// -------------------------------------------------------------------------------------

std::string TWebDataSource::Selected(const TWebIniList& list, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  // With nothing chosen, the first entry of the INI section is the default. An empty list gives
  // empty text.
  return list.Empty() ? std::string() : NameOfEntry(list[0]);
}

bool TWebDataSource::AcceptsSelection() const {
  // Selections arriving while loading or before an update are ignored without an error, as the
  // dataset may not be linked yet.
  return !IsLoading() && (IsUpdated() || IsUpdating());
}

void TWebDataSource::SetArrangement(const std::string& text) {
  if (!AcceptsSelection()) return;
  // The text may be a whole INI entry; only the part before '=' counts. An unknown name throws at
  // design time only. At run time it is kept, and ApplyArrangement finds no value for it and
  // changes nothing.
  const std::string name = NameOfEntry(text);
  if (IsDesigning() && arrangements_->IndexOfName(name) < 0)
    throw TWebException(this, "Invalid Arrangement [" + name + "]");
  arrangement_ = name;
  ApplyArrangement();
}

void TWebDataSource::SetDisplaySet(const std::string& text) {
  if (!AcceptsSelection()) return;
  const std::string name = NameOfEntry(text);
  if (IsDesigning() && displaySets_->IndexOfName(name) < 0)
    throw TWebException(this, "Invalid DisplaySet [" + name + "]");
  if (SameText(name, DisplaySet())) return;
  displaySet_ = name;
  ApplyDisplaySet();
  // A display set chosen on its own no longer matches the arrangement, so the arrangement is
  // forgotten. Choosing the set already in use returns earlier and keeps it.
  arrangement_.clear();
}

void TWebDataSource::SetIndexOrder(const std::string& text) {
  if (!AcceptsSelection()) return;
  const std::string name = NameOfEntry(text);
  if (IsDesigning() && indexOrders_->IndexOfName(name) < 0)
    throw TWebException(this, "Invalid IndexOrder [" + name + "]");
  if (SameText(name, IndexOrder())) return;
  indexOrder_ = name;
  ApplyIndexOrder();
  // As in SetDisplaySet, this comes last; ApplyArrangement relies on being able to set the name
  // again after the call.
  arrangement_.clear();
}

void TWebDataSource::SetFieldSet(const std::string& text) {
  if (!AcceptsSelection()) return;
  const std::string name = NameOfEntry(text);
  if (IsDesigning() && fieldSets_->IndexOfName(name) < 0)
    throw TWebException(this, "Invalid FieldSet [" + name + "]");
  if (SameText(name, FieldSet())) return;
  fieldSet_ = name;
  // A field set is applied only by the event handler. The arrangement stays, since it covers just
  // display set and index order.
  OnAdjFieldSet(this, name);
}

void TWebDataSource::ApplyArrangement() {
  // Held in a local copy, because both setters called below clear arrangement_.
  const std::string name = Arrangement();
  const std::string value = arrangements_->ValueOf(name);
  if (value.empty()) return;
  OnAdjArrangement(this, name);
  // The value is "display set,index order": "Main,ByName" gives "Main" and "ByName". Without a
  // comma the whole value is the display set and the order is empty.
  const size_t comma = value.find(',');
  const std::string display = Trim(value.substr(0, comma));
  const std::string order =
      comma == std::string::npos ? std::string() : Trim(value.substr(comma + 1));
  SetDisplaySet(display);
  arrangement_ = name;
  SetIndexOrder(order);
  arrangement_ = name;
}

void TWebDataSource::ApplyIndexOrder() {
  const std::string name = IndexOrder();
  // The event comes before the table test, so handlers also run for queries and closed tables.
  OnAdjIndexOrder(this, name);
  auto* table = dynamic_cast<TTable*>(DataSet());
  if (table == nullptr || !table->Active()) return;
  const std::string value = Trim(indexOrders_->ValueOf(name));
  try {
    // Three forms are told apart. An empty value or one with '*' means the key index; a comma, or
    // UsingIndexFieldNames, means field names, so "NAME,CITY" becomes "NAME;CITY"; anything else
    // is an index name. Names already in force are not set again.
    if (name.empty() || value.empty() || value.find('*') != std::string::npos) {
      SelectKeyIndex();
    } else if (usingIndexFieldNames_ || value.find(',') != std::string::npos) {
      std::string fields = value;
      std::replace(fields.begin(), fields.end(), ',', ';');
      if (!SameText(fields, table->IndexFieldNames())) table->SetIndexFieldNames(fields);
    } else if (!SameText(value, table->IndexName())) {
      table->SetIndexName(value);
    }
  } catch (const std::exception& error) {
    TTable* base = dynamic_cast<TTable*>(baseDataSet_.get());
    try {
      // After a failed change the table falls back to the base table's index. If it is the base
      // table itself, empty text selects the primary index.
      table->SetIndexName(base != nullptr && base != table ? base->IndexName() : std::string());
    } catch (const std::exception&) {
      // The order stays as the failed change left it.
    }
    ReportError(error);
  }
}

void TWebDataSource::ApplyDisplaySet() {
  const std::string name = DisplaySet();
  OnAdjDisplaySet(this, name);
  // Upper-cased once, so that the plain names can be compared with the upper-case field names
  // below.
  const std::string value = UpperCase(displaySets_->ValueOf(name));
  TDataSet* dataSet = DataSet();
  if (value.empty() || dataSet == nullptr || !dataSet->Active()) return;
  std::vector<std::string> plain;
  std::vector<std::string> patterns;
  std::vector<std::string> items;
  for (std::string_view raw : SplitCommas(value)) {
    std::string item = Trim(raw);
    if (item.empty()) continue;
    items.push_back(item);
    // For "CUSTNO:TX" the head is "CUSTNO"; the flags behind the colon are used only in the last
    // loop. Plain names are matched exactly, patterns by DisplayPatternMatches.
    const std::string head = item.substr(0, item.find(':'));
    if (head.find_first_of("?*") != std::string::npos)
      patterns.push_back(head);
    else
      plain.push_back(head);
  }
  if (items.empty()) return;
  bool anyVisible = false;
  for (int i = 0; i < dataSet->FieldCount(); ++i) {
    TField* field = dataSet->Fields(i);
    const std::string upper = UpperCase(field->FieldName());
    bool visible = std::find(plain.begin(), plain.end(), upper) != plain.end();
    for (size_t p = 0; !visible && p < patterns.size(); ++p)
      visible = DisplayPatternMatches(patterns[p], upper);
    field->SetVisible(visible);
    anyVisible = anyVisible || visible;
  }
  // If no field matches, all are shown, so a display set with wrong names does not hide the whole
  // table.
  if (!anyVisible)
    for (int i = 0; i < dataSet->FieldCount(); ++i) dataSet->Fields(i)->SetVisible(true);
  // Named fields move to the front in the order of the list. This needs its own loop, because
  // SetIndex renumbers the fields that the loops above walk by index.
  int position = 0;
  for (const std::string& item : items) {
    const size_t colon = item.find(':');
    TField* field = dataSet->FindField(item.substr(0, colon));
    // A pattern such as "NAME*" is no field name, so it takes no position; its fields stay behind
    // the named ones.
    if (field == nullptr) continue;
    field->SetIndex(position++);
    if (colon != std::string::npos) field->SetTag(DisplayFlagsOf(item.substr(colon + 1)));
  }
}

TWebList* TWebDataSource::DropDown(const TWebIniList& list, const std::string& kind,
                                   const std::string& selected) const {
  auto dropDown = std::make_unique<TWebList>();
  // The select is named "<component>.<kind>", the same name SetState looks for among the session
  // literals.
  dropDown->Add(captions_->ValueOf(kind) + "<SELECT NAME=\"" + Name() + "." + kind + "\">");
  for (int i = 0; i < list.Count(); ++i) {
    const std::string name(list.NameAt(i));
    dropDown->Add(std::string(SameText(name, selected) ? "<OPTION SELECTED" : "<OPTION") + ">" +
                  name);
  }
  dropDown->Add("</SELECT>");
  // The list stays owned here and the caller gets a plain pointer, valid until LoadSettings or
  // GetState clears dropDowns_.
  dropDowns_.push_back(std::move(dropDown));
  return dropDowns_.back().get();
}

// ---- state
// ----------------------------------------------------------------------------------------------

std::string TWebDataSource::GetState() const {
  dropDowns_.clear();
  std::string tableName;
  if (saveTableName_ && const_cast<TWebDataSource*>(this)->IsUpdated())
    if (auto* table = dynamic_cast<TTable*>(DataSet())) tableName = table->TableName();
  // The order is fixed, as SetState reads by position: table name, keys, arrangement, display set,
  // index order, then the inherited state. An example is "|1001;3||MAIN|BYNAME|" followed by the
  // rest.
  return tableName + "|" + Keys() + "|" + Arrangement() + "|" + DisplaySet() + "|" + IndexOrder() +
         "|" + TWebAction::GetState();
}

void TWebDataSource::SetState(const std::string& state) {
  std::vector<std::string> fields = SplitAt(state, '|');
  // A short or empty state is filled up with empty fields, so the fixed indexes below are valid.
  fields.resize(std::max<size_t>(fields.size(), 6));
  std::string rest;
  // The inherited state may itself contain '|' and was split too, so everything from field 5 on is
  // joined again.
  for (size_t i = 5; i < fields.size(); ++i) rest += (i > 5 ? "|" : "") + fields[i];
  try {
    auto* table = dynamic_cast<TTable*>(DataSet());
    if (saveTableName_ && !fields[0].empty() && table != nullptr &&
        !SameText(table->TableName(), fields[0])) {
      // The table is closed for the change of name, and this comes before Activate so that
      // activation works on the restored table.
      table->Close();
      table->SetTableName(fields[0]);
      table->Open();
    }
    Activate();
    TWebBasicSession* session = Session();
    // A value entered as a session literal goes before the saved one. It is emptied once read, so
    // it does not override the state again on a later request.
    auto take = [&](const char* kind, const std::string& saved) {
      const std::string literal = Name() + "." + kind;
      if (session != nullptr && session->Literals()->IndexOfName(literal) >= 0) {
        const std::string value = session->Literals()->ValueOf(literal);
        session->Literals()->SetValue(literal, "");
        return value;
      }
      return saved;
    };
    const std::string keys = take("Keys", fields[1]);
    SetKeys(keys.empty() ? Keys() : keys);
    const std::string arrangement = take("Arrangement", fields[2]);
    // The arrangement goes before display set and index order because applying it sets both; the
    // two calls after it can still replace its parts.
    SetArrangement(arrangement.empty() ? Arrangement() : arrangement);
    const std::string displaySet = take("DisplaySet", fields[3]);
    SetDisplaySet(displaySet.empty() ? DisplaySet() : displaySet);
    const std::string indexOrder = take("IndexOrder", fields[4]);
    SetIndexOrder(indexOrder.empty() ? IndexOrder() : indexOrder);
    TWebAction::SetState(rest);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    ReportError(error);
  }
}

void RegisterDataSourceClasses() {
  ComponentClasses().Register(TWebDataSource::StaticClass());
}

}  // namespace tralvo
