// The lookup table edit of the forms: THldLookupTableEdit, and
// THldDBLookupTableEdit bound to a column of the window's data source.
//
// The user fills the column by picking a record of another table, the
// lookup table.  The edit holds the lookup's settings and raises the lookup
// (its ellipsis button, Ctrl+Enter, or Lookup); the lookup itself and the
// check of a typed value on leaving belong to the data window.
//
// On a link column (a data-bound edit whose column is a link, or an edit
// inside a data grid) the column names the lookup table; any other column
// takes the table, form and columns from the element.
//
// The routines at the end serve the relation edit as well: the linked
// table of a column, and the lists of the lookup forms and indexes the
// inspector offers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/ButtonEdit.h"
#include "platform/ui/FieldBinding.h"

class THldLookupTableEdit : public THldInputControl<TButtonEditBase> {
  using Base = THldInputControl<TButtonEditBase>;

public:
  enum class THldValueListMode : uint8_t { vlmAdditional, vlmExclusive };
  using TLookupEvent = std::function<void(THldLookupTableEdit& Edit)>;
  // A new list of table names.
  using TGetLookupTablesEvent = std::function<std::unique_ptr<TStringList>(THldLookupTableEdit& Edit)>;
  // A new list of "form file name=form caption" entries for Table.
  using TGetLookupFormsEvent =
      std::function<std::unique_ptr<TStringList>(THldLookupTableEdit& Edit, const std::string& Table)>;

  explicit THldLookupTableEdit(TComponent* AOwner) : THldLookupTableEdit(AOwner, false) {}
  ~THldLookupTableEdit() override;

  static std::string ClassName() { return "THldLookupTableEdit"; }

  // --- The lookup's settings ---
  // The stored name, or on a bound link column the column's linked table.
  std::string GetLookupTable();
  // Stores Name; a bound link column keeps none of its own.
  void SetLookupTable(const std::string& Name);
  const std::string& StoredLookupTable() const { return FLookupTable; }
  const std::string& LookupFormName() const { return FLookupFormName; }
  void SetLookupFormName(const std::string& Value) { FLookupFormName = Value; }
  const std::string& LookupColumns() const { return FLookupColumns; }
  void SetLookupColumns(const std::string& Value) { FLookupColumns = Value; }
  const std::string& LookupFilter() const { return FLookupFilter; }
  void SetLookupFilter(const std::string& Value) { FLookupFilter = Value; }
  const std::string& LookupIndexName() const { return FLookupIndexName; }
  void SetLookupIndexName(const std::string& Value) { FLookupIndexName = Value; }
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& Value) { FComment = Value; }
  uint8_t LineCount() const { return FLineCount; }
  void SetLineCount(uint8_t Value);
  THldValueListMode ValueListMode() const { return FValueListMode; }
  void SetValueListMode(THldValueListMode Value) { FValueListMode = Value; }
  // The column is a link column (see above).
  bool WorksOnLinkColumn();
  // The data source the data window looks up in: the bound one, none for
  // the plain class.
  TDataSource* GetDataSource() { return BoundDataSource(); }

  // Runs OnLookup when it is set.
  void Lookup();
  TLookupEvent OnLookup;
  TGetLookupTablesEvent OnGetLookupTables;
  TGetLookupFormsEvent OnGetLookupForms;

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "LookupTable"; }
  void SetDataField(const std::string& Value) override;
  bool GetHldEnabled() override { return !FOwnReadOnly; }
  void SetHldEnabled(bool Value) override;

  // --- IHldInspectable ---
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  THldLookupTableEdit(TComponent* AOwner, bool DataBound);

  THldInputControl* NewCopy(TComponent* Owner) override;
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;

  // The user changed the text.
  virtual void UserChanged() { FModified = true; }
  int32_t FitLineCount() override { return FLineCount; }

private:
  // The forms list of the lookup table; null without OnGetLookupForms.
  std::unique_ptr<TStringList> LookupForms();

  std::string FLookupTable, FLookupFormName, FLookupColumns, FLookupFilter, FLookupIndexName, FComment;
  uint8_t FLineCount = 1;
  THldValueListMode FValueListMode = THldValueListMode::vlmAdditional;
};

class THldDBLookupTableEdit : public THldBoundControl<THldLookupTableEdit, THldDBLookupTableEdit> {
  using Bound = THldBoundControl<THldLookupTableEdit, THldDBLookupTableEdit>;

public:
  explicit THldDBLookupTableEdit(TComponent* AOwner);

  static std::string ClassName() { return "THldDBLookupTableEdit"; }

protected:
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;
  void UserChanged() override;
};

// The table that the link or relation column Field of Source's dataset
// links to; empty without a dataset component or column, or when the
// look-up fails.  Never raises.
std::string LinkedTableOf(TDataSource* Source, const std::string& Field);
// The index names of every table of the database component of Source's
// dataset whose table name (without folder and extension) is Table, not
// regarding case; empty without one.  Never raises.
std::unique_ptr<TStringList> LookupIndexNames(TDataSource* Source, const std::string& Table);
// From a forms list ("file=caption" entries): the caption of form File
// ("" when it is not listed); every caption; the file of the last entry
// whose caption is Caption (case-sensitive), false when none is.
std::string LookupFormCaption(const TStringList& Forms, const std::string& File);
std::unique_ptr<TStringList> LookupFormCaptions(const TStringList& Forms);
bool LookupFormFile(const TStringList& Forms, const std::string& Caption, std::string& File);

// Registers THldLookupTableEdit and THldDBLookupTableEdit with the
// factory's class registry.
void RegisterHldLookupTableEditClasses();
