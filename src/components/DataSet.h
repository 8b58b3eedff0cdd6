// The dataset model the data components work on: TDataSet (a cursor over
// rows with fields, positions, record numbers and bookmarks), TField (one
// column with its display properties) and TDataSource (the link from a
// component to a dataset). TTable (Table.h) is the implementation over
// SQLite. Main thread only; a dataset serves one request at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/TComponent.h"

namespace tralvo {

class TDataSet;

enum class TFieldType {
  ftUnknown,
  ftString,
  ftInteger,
  ftFloat,
  ftCurrency,
  ftBoolean,
  ftDate,
  ftDateTime,
  ftMemo,
  ftBlob
};
template <>
const EnumInfo& EnumInfoOf<TFieldType>();

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
template <>
const EnumInfo& EnumInfoOf<TAlignment>();

// One column of a dataset. Its value is the dataset's current row; without
// an open dataset or a current row every text is empty.
class TField : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  // The field's label: DisplayLabel when set, else FieldName.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  int DisplayWidth() const { return displayWidth_; }
  void SetDisplayWidth(int width) { displayWidth_ = width < 0 ? 0 : width; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  // A float field shown as money.
  bool Currency() const { return currency_; }
  void SetCurrency(bool currency) { currency_ = currency; }
  // Position among the dataset's fields; setting it moves the field.
  int Index() const;
  void SetIndex(int index);

  bool IsNull() const;
  // The value as stored, as text ("" for NULL).
  std::string AsString() const;
  // The value as a page shows it: Booleans as True/False, currency with two
  // decimals.
  std::string DisplayText() const;
  bool IsMemo() const { return dataType_ == TFieldType::ftMemo; }
  bool IsCurrencyValue() const {
    return dataType_ == TFieldType::ftCurrency || (dataType_ == TFieldType::ftFloat && currency_);
  }

  // Set up by the dataset that makes the field.
  void Define(TDataSet* dataSet, std::string fieldName, TFieldType type, int column);
  int Column() const { return column_; }
  // Copies the display properties of another field (clones).
  void AssignDisplay(const TField& other);

 private:
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  TFieldType dataType_ = TFieldType::ftUnknown;
  int displayWidth_ = 10;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool visible_ = true;
  bool currency_ = false;
  int column_ = -1;
};

// A saved position; empty when there was no current row.
class TBookmarkData {
 public:
  virtual ~TBookmarkData() = default;
};
using TBookmark = std::shared_ptr<TBookmarkData>;

class TDataSet : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool Active() const { return active_; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  virtual void First() = 0;
  virtual void Last() = 0;
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to |distance| rows; returns the rows moved (negative when
  // moving back). Reaching past either end sets Bof or Eof.
  virtual int MoveBy(int distance) = 0;
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return active_ && !HasCurrentRow(); }
  virtual bool HasCurrentRow() const = 0;

  // 1-based position of the current row in the active order, -1 when it
  // cannot be told.
  virtual int RecNo() = 0;
  // Rows in the dataset, -1 when it cannot be told.
  virtual int RecordCount() = 0;

  virtual TBookmark GetBookmark() = 0;
  // Throws EDatabaseError when the row is gone.
  virtual void GotoBookmark(const TBookmark& bookmark) = 0;
  void FreeBookmark(TBookmark& bookmark) { bookmark.reset(); }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int index) const { return fields_.at(static_cast<size_t>(index)); }
  TField* FindField(std::string_view name) const;
  // Throws EDatabaseError "Field 'X' not found".
  TField* FieldByName(std::string_view name) const;
  // The current row's value of a column, for TField.
  virtual std::string CellText(int column) const = 0;
  virtual bool CellIsNull(int column) const = 0;

  // A dataset of the same class and settings with copies of the field
  // components (display properties, order and tags), owned by `owner`;
  // closed. The caller owns it through the owner.
  virtual TDataSet* CloneDataSet(TComponent* owner, const std::string& name) const = 0;

  // Field positions (TField::SetIndex).
  void MoveField(TField* field, int index);
  int FieldPosition(const TField* field) const;

  void Notification(TComponent* component, Operation operation) override;

 protected:
  virtual void DoOpen() = 0;
  virtual void DoClose() = 0;
  void SetBof(bool bof) { bof_ = bof; }
  void SetEof(bool eof) { eof_ = eof; }
  // The fields, made by the implementation at open (when none exist yet).
  TField* AddField(const std::string& fieldName, TFieldType type, int column);
  void DestroyFields();
  const std::vector<TField*>& FieldList() const { return fields_; }

 private:
  bool active_ = false;
  bool bof_ = true;
  bool eof_ = true;
  std::vector<TField*> fields_;  // owned as components
};

// The link through which components reach a dataset.
class TDataSource : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TDataSet* DataSet() const { return dataSet_.get(); }
  void SetDataSet(TDataSet* dataSet) { dataSet_ = dataSet; }

 private:
  ComponentRef<TDataSet> dataSet_;
};

void RegisterDataSetClasses();

}  // namespace tralvo
