// TWebDataSource: binds a table dataset to the surfer. Per session it
// remembers the record the surfer stands on (the key values), the chosen
// display set, index order and arrangement, and, with MaxOpenDataSets above
// 1, gives each surfer a private copy of the dataset that expires
// OpenDataSetRetain seconds after its last activation.
//
// Settings: sections "<name>.Arrangement", ".DisplaySet", ".IndexOrder",
// ".FieldSet" and ".Captions" of the application configuration file.
// State text: table name | keys | arrangement | display set | index order |
// the base action's state. Surfer input (key values, selection names) only
// ever reaches the dataset as bound values or as names looked up in these
// lists and in the catalogue.
//
// The source handles its command list itself (through OnSetCommand, which
// it binds): "CLOSE" closes the dataset, "Activate" activates, any other
// text is kept as the session literal "<name>.keys" for the next state.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/DataSet.h"
#include "components/weblink.h"
#include "core/WebBase.h"
#include "core/WebList.h"
#include "core/webilist.h"

namespace tralvo {

class TTable;
class TWebBasicSession;

enum class TWebDataSourceGotoMode { wgGotoKey, wgGotoNearest };
template <>
const EnumInfo& EnumInfoOf<TWebDataSourceGotoMode>();

// The references an owner publishes by name, which a data source with
// BendPointers points at the dataset in use and its fields.
class TNamedReferences {
 public:
  virtual ~TNamedReferences() = default;
  // False when the owner has no reference of that name.
  virtual bool PointReference(std::string_view name, TComponent* target) = 0;
};

// A table of such references for owners to keep.
class TReferenceTable : public TNamedReferences {
 public:
  template <class T>
  void Add(std::string name, ComponentRef<T>& reference) {
    entries_[UpperName(name)] = [&reference](TComponent* target) {
      reference = dynamic_cast<T*>(target);
    };
  }
  bool PointReference(std::string_view name, TComponent* target) override;

 private:
  static std::string UpperName(std::string_view name);
  std::map<std::string, std::function<void(TComponent*)>> entries_;
};

// Display flags a display set stores in a field's tag.
enum TDisplayFlag : int {
  dfText = 0,
  dfHotField = 1,
  dfHotLabel = 2,
  dfHold = 4,
  dfCheckBox = 8,
  dfInputBox = 16,
  dfRadioButton = 32
};

class TWebDataSource : public TWebAction {
 public:
  explicit TWebDataSource(TComponent* owner);
  ~TWebDataSource() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TDataSource* DataSource() const { return dataSource_.get(); }
  void SetDataSource(TDataSource* source);
  // The surfer's copy when MaxOpenDataSets > 1 and one is active, else the
  // link's dataset.
  TDataSet* DataSet() const;
  void SetDataSet(TDataSet* dataSet);

  int MaxOpenDataSets() const { return maxOpenDataSets_; }
  void SetMaxOpenDataSets(int count) { maxOpenDataSets_ = count < 1 ? 1 : count; }
  int OpenDataSets() const { return static_cast<int>(copies_.size()); }
  uint32_t OpenDataSetRetain() const { return openDataSetRetain_; }
  void SetOpenDataSetRetain(uint32_t seconds) { openDataSetRetain_ = seconds; }
  bool OpenDataSetVisual() const { return openDataSetVisual_; }
  void SetOpenDataSetVisual(bool on) { openDataSetVisual_ = on; }
  bool BendPointers() const { return bendPointers_; }
  void SetBendPointers(bool on) { bendPointers_ = on; }
  int RecordCount() const { return recordCount_; }
  TWebDataSourceGotoMode GotoMode() const { return gotoMode_; }
  void SetGotoMode(TWebDataSourceGotoMode mode) { gotoMode_ = mode; }
  bool SaveTableName() const { return saveTableName_; }
  void SetSaveTableName(bool on) { saveTableName_ = on; }
  bool UsingIndexFieldNames() const { return usingIndexFieldNames_; }
  void SetUsingIndexFieldNames(bool on) { usingIndexFieldNames_ = on; }
  const std::string& SyncByLiterals() const { return syncByLiterals_; }
  void SetSyncByLiterals(const std::string& text) { syncByLiterals_ = text; }

  // Key values of the current record joined with ";" (empty without a
  // dataset, key fields or a numbered session). Setting searches them.
  std::string Keys() const;
  void SetKeys(const std::string& keys);
  const std::string& KeyFieldNames() const { return keyFieldNames_; }
  void SetKeyFieldNames(const std::string& names);

  // The settings lists.
  TWebIniList* Arrangements() const { return arrangements_.get(); }
  TWebIniList* DisplaySets() const { return displaySets_.get(); }
  TWebIniList* IndexOrders() const { return indexOrders_.get(); }
  TWebIniList* FieldSets() const { return fieldSets_.get(); }
  TWebIniList* Captions() const { return captions_.get(); }

  // The selections: the chosen name, else the first entry's name.
  std::string Arrangement() const { return Selected(*arrangements_, arrangement_); }
  std::string DisplaySet() const { return Selected(*displaySets_, displaySet_); }
  std::string IndexOrder() const { return Selected(*indexOrders_, indexOrder_); }
  std::string FieldSet() const { return Selected(*fieldSets_, fieldSet_); }
  void SetArrangement(const std::string& name);
  void SetDisplaySet(const std::string& name);
  void SetIndexOrder(const std::string& name);
  void SetFieldSet(const std::string& name);

  // HTML selection lists; each read makes a list that lives until the next
  // GetState or settings load.
  TWebList* ArrangementsDropDown() const {
    return DropDown(*arrangements_, "Arrangement", Arrangement());
  }
  TWebList* DisplaySetsDropDown() const {
    return DropDown(*displaySets_, "DisplaySet", DisplaySet());
  }
  TWebList* IndexOrdersDropDown() const {
    return DropDown(*indexOrders_, "IndexOrder", IndexOrder());
  }
  TWebList* FieldSetsDropDown() const { return DropDown(*fieldSets_, "FieldSet", FieldSet()); }

  // The references of the owner that BendPointers points; without one the
  // owner itself when it implements TNamedReferences.
  void SetReferences(TNamedReferences* references) { references_ = references; }

  // Events.
  Event<TComponent*, TDataSet*&> BeforeActivate;
  Event<TComponent*, const std::string&> OnAdjArrangement;
  Event<TComponent*, const std::string&> OnAdjIndexOrder;
  Event<TComponent*, const std::string&> OnAdjDisplaySet;
  Event<TComponent*, const std::string&> OnAdjFieldSet;
  Event<TComponent*, std::string&, bool&> OnFindKeys;
  Event<TComponent*> OnClonedDataSet;

  // Opens the dataset for the current surfer (see the activation rules).
  void Activate();
  // Returns whether the record was found; errors are reported to the page.
  virtual bool FindKeys(const std::string& keys);
  virtual bool GotoKeys(const std::string& keys);
  virtual void SelectKeyIndex();
  virtual std::string ResolveKeyFieldNames();
  virtual TDataSet* CloneDataSet(const std::string& name);
  virtual int CountRecords();
  virtual void ApplyIndexOrder();
  virtual bool IsDBaseTable(TDataSet* dataSet) const;
  // Parameterised datasets are not served here: false.
  virtual bool SetParams() { return false; }

  void SetState(const std::string& state) override;
  std::string GetState() const override;

  // The settings sections, read again (also after a rename).
  void LoadSettings();
  // A database error during a request: "Class: message" on the page (the
  // output's component report) and in the application's errors.
  void ReportError(const std::exception& error);
  // The session being served, nullptr without one.
  TWebBasicSession* Session() const;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;
  void Notification(TComponent* component, Operation operation) override;

 protected:
  bool DoUpdate() override;
  void DoExecute() override;

 private:
  struct PrivateCopy {
    ComponentRef<TDataSet> dataSet;
    uint32_t expiry = 0;
  };

  static std::string Selected(const TWebIniList& list, const std::string& chosen);
  TWebList* DropDown(const TWebIniList& list, const std::string& kind,
                     const std::string& selected) const;
  bool AcceptsSelection() const;
  void HandleCommand(std::string& command);
  void TrimCopies();
  void FreeCopy(size_t index);
  void ApplyArrangement();
  void ApplyDisplaySet();
  void Bend();
  TTable* BaseTable() const;
  std::string SessionLiteral(const std::string& name) const;

  ComponentRef<TDataSource> dataSource_;
  ComponentRef<TDataSet> baseDataSet_;
  ComponentRef<TDataSet> surferCopy_;
  std::vector<PrivateCopy> copies_;  // least recently activated first
  int maxOpenDataSets_ = 1;
  uint32_t openDataSetRetain_ = 600;
  bool openDataSetVisual_ = true;
  bool bendPointers_ = false;
  int recordCount_ = 0;
  TWebDataSourceGotoMode gotoMode_ = TWebDataSourceGotoMode::wgGotoKey;
  bool saveTableName_ = false;
  bool usingIndexFieldNames_ = false;
  std::string syncByLiterals_;
  std::string keyText_;
  std::string keyFieldNames_;
  bool keyFieldNamesResolved_ = false;
  std::string arrangement_, displaySet_, indexOrder_, fieldSet_;
  std::unique_ptr<TWebIniList> arrangements_, displaySets_, indexOrders_, fieldSets_, captions_;
  mutable std::vector<std::unique_ptr<TWebList>> dropDowns_;
  TNamedReferences* references_ = nullptr;
};

// "a?c" and "ab*" style patterns of display sets (names in upper case).
bool DisplayPatternMatches(std::string_view pattern, std::string_view name);
// The sum of display flags given by name (TX HF HL HO CB ED RB) or number.
int DisplayFlagsOf(std::string_view flags);

void RegisterDataSourceClasses();

}  // namespace tralvo
