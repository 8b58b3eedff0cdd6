/*
 * Keeps a dataset's fields in display order and turns the current row's cells into text. A TField
 * holds no value: it stores its dataset and a column number and asks the dataset again at each
 * read, so moving the cursor changes what its fields show. The position in fields_ is separate
 * from that column number, which lets fields be reordered without touching the data. An
 * implementation supplies DoOpen and DoClose, makes the fields through AddField and removes them
 * through DestroyFields.
 */
#include "components/DataSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/TextUtil.h"
#include "components/DatabaseError.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TFieldType>() {
  // The names stand in the order of the enumerators; a new type needs its name at the same place
  // here.
  static const EnumInfo info{"ftUnknown", "ftString", "ftInteger",  "ftFloat", "ftCurrency",
                             "ftBoolean", "ftDate",   "ftDateTime", "ftMemo",  "ftBlob"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TAlignment>() {
  static const EnumInfo info{"taLeftJustify", "taRightJustify", "taCenter"};
  return info;
}

// ---- TField ---------------------------------------------------------------------

const ClassInfo& TField::StaticClass() {
  using C = TField;
  // Index, AsString and DisplayText are worked out from the dataset when read, which is why they
  // are marked as not stored.
  static const ClassInfo info =
      ClassBuilder<C>("TField", &TComponent::StaticClass())
          .ReadOnly<const std::string&>("FieldName", &C::FieldName)
          .ReadOnly("DataType", &C::DataType)
          .Property("DisplayLabel", &C::DisplayLabel, &C::SetDisplayLabel)
          .Property("DisplayWidth", &C::DisplayWidth, &C::SetDisplayWidth)
          .Property("Alignment", &C::Alignment, &C::SetAlignment)
          .Property("Visible", &C::Visible, &C::SetVisible, {.defaultValue = true})
          .Property("Currency", &C::Currency, &C::SetCurrency, {.defaultValue = false})
          .Property("Index", &C::Index, &C::SetIndex, {.stored = false})
          .ReadOnly("AsString", &C::AsString, {.stored = false})
          .ReadOnly("DisplayText", &C::DisplayText, {.stored = false})
          .Build();
  return info;
}

void TField::Define(TDataSet* dataSet, std::string fieldName, TFieldType type, int column) {
  dataSet_ = dataSet;
  fieldName_ = std::move(fieldName);
  dataType_ = type;
  column_ = column;
  // Sets defaults by type. The numeric types also change the alignment; the others keep what the
  // field had, which is left for a new one.
  switch (type) {
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      alignment_ = TAlignment::taRightJustify;
      displayWidth_ = 10;
      break;
    case TFieldType::ftBoolean:
      displayWidth_ = 5;
      break;
    case TFieldType::ftDate:
      displayWidth_ = 10;
      break;
    case TFieldType::ftDateTime:
      displayWidth_ = 19;
      break;
    case TFieldType::ftString:
      displayWidth_ = 20;
      break;
    default:
      displayWidth_ = 10;
      break;
  }
}

// Copies neither the identity (dataset, field name, type, column) nor the position, so a clone's
// field must be defined and put in order separately.
void TField::AssignDisplay(const TField& other) {
  displayLabel_ = other.displayLabel_;
  displayWidth_ = other.displayWidth_;
  alignment_ = other.alignment_;
  visible_ = other.visible_;
  currency_ = other.currency_;
  SetTag(other.Tag());
}

int TField::Index() const {
  return dataSet_ != nullptr ? dataSet_->FieldPosition(this) : -1;
}

void TField::SetIndex(int index) {
  if (dataSet_ != nullptr) dataSet_->MoveField(this, index);
}

bool TField::IsNull() const {
  // The order matters: the cell is asked for last, once there is an open dataset with a current
  // row. AsString and DisplayText rely on this test before they use dataSet_.
  return dataSet_ == nullptr || !dataSet_->Active() || !dataSet_->HasCurrentRow() ||
         dataSet_->CellIsNull(column_);
}

std::string TField::AsString() const {
  if (IsNull()) return {};
  return dataSet_->CellText(column_);
}

std::string TField::DisplayText() const {
  if (IsNull()) return {};
  std::string text = dataSet_->CellText(column_);
  if (dataType_ == TFieldType::ftBoolean) {
    // Text other than these false forms counts as true, so "1" and "yes" both give "True". A NULL
    // cell has already returned "" above and shows neither word.
    const bool truth = text != "0" && !SameText(text, "false") && !text.empty() &&
                       !SameText(text, "no") && !SameText(text, "n") && !SameText(text, "f");
    return truth ? "True" : "False";
  }
  if (IsCurrencyValue()) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // No number at the start: the stored text is shown unchanged. Otherwise "12.5" becomes
    // "12.50".
    if (end == text.c_str()) return text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
  }
  return text;
}

// ---- TDataSet --------------------------------------------------------------------

const ClassInfo& TDataSet::StaticClass() {
  using C = TDataSet;
  static const ClassInfo info =
      ClassBuilder<C>("TDataSet", &TComponent::StaticClass())
          .Property("Active", &C::Active, &C::SetActive, {.defaultValue = false, .stored = false})
          .ReadOnly("FieldCount", &C::FieldCount, {.stored = false})
          .Build();
  return info;
}

void TDataSet::SetActive(bool active) {
  if (active == active_) return;
  if (active) {
    // active_ is set after DoOpen, so an open that raises leaves the dataset closed. Until then
    // IsNull is true for its fields.
    DoOpen();
    active_ = true;
  } else {
    // Cleared before DoClose, so fields read as null while the implementation lets go of its rows.
    // Bof and Eof both become true, as in a dataset not yet opened.
    active_ = false;
    bof_ = eof_ = true;
    DoClose();
  }
}

TField* TDataSet::FindField(std::string_view name) const {
  // With equal names, the first in the current field order wins, so MoveField can change which one
  // is found.
  for (TField* field : fields_)
    if (SameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  if (TField* field = FindField(name)) return field;
  throw EDatabaseError(Name() + ": Field '" + std::string(name) + "' not found");
}

int TDataSet::FieldPosition(const TField* field) const {
  const auto at = std::find(fields_.begin(), fields_.end(), field);
  return at == fields_.end() ? -1 : static_cast<int>(at - fields_.begin());
}

void TDataSet::MoveField(TField* field, int index) {
  const int from = FieldPosition(field);
  if (from < 0) return;
  // A field was found, so the count is at least 1 and the bounds are valid.
  index = std::clamp(index, 0, FieldCount() - 1);
  fields_.erase(fields_.begin() + from);
  // index is the final position, counted after the removal: moving A to 2 in A, B, C, D leaves B,
  // C, D and then gives B, C, A, D. The highest index, count - 1, inserts at the end.
  fields_.insert(fields_.begin() + index, field);
}

TField* TDataSet::AddField(const std::string& fieldName, TFieldType type, int column) {
  // Field components are owned by the dataset and named after it, as a
  // form's persistent fields would be.
  auto& field = Create<TField>();
  // Characters other than letters, digits and "_" become "_": dataset "Table1" with field "Unit
  // Price" gives "Table1Unit_Price". FieldName keeps the original spelling.
  std::string name;
  for (char c : Name() + fieldName)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  // Different field names can give the same component name, such as "a b" and "a-b". The later
  // field then gets no name here but can still be found by its FieldName.
  if (FindComponent(name) == nullptr) field.SetName(name);
  field.Define(this, fieldName, type, column);
  fields_.push_back(&field);
  return &field;
}

void TDataSet::DestroyFields() {
  std::vector<TField*> fields;
  // The list is emptied first, because freeing a field can call Notification, which erases from
  // fields_ and would upset a loop running over it.
  fields.swap(fields_);
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) TComponent::Free(*it);
}

void TDataSet::Notification(TComponent* component, Operation operation) {
  TComponent::Notification(component, operation);
  // For a component that is no TField the cast gives null, which matches nothing, since AddField
  // stores addresses of real fields.
  if (operation == Operation::Remove)
    std::erase(fields_, static_cast<TField*>(dynamic_cast<TField*>(component)));
}

// ---- TDataSource ---------------------------------------------------------------------

const ClassInfo& TDataSource::StaticClass() {
  using C = TDataSource;
  static const ClassInfo info = ClassBuilder<C>("TDataSource", &TComponent::StaticClass())
                                    .Creator()
                                    .Property("DataSet", &C::DataSet, &C::SetDataSet)
                                    .Build();
  return info;
}

void RegisterDataSetClasses() {
  // TDataSource is the one class here with a creator: TDataSet is abstract, and fields are made by
  // their dataset.
  ComponentClasses().Register(TDataSource::StaticClass());
}

}  // namespace tralvo
