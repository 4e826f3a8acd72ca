// The relation edit of the forms: THldDBRelationEdit shows a relation
// column, one linked record per line, and lets the data window change the
// set of linked records through a lookup.
//
// The column's value is a text of entries separated by "/".  Showing it
// puts each entry on a line of its own; taking the shown lines back joins
// them with "/" and drops one empty line ("//" becomes "/" in one pass
// from the left).  A program's member write of "A/B" is taken the same way
// as the user's two lines A and B.
//
// Enter is no line break here (it goes on to the form; Ctrl+Enter is the
// line break), lines do not wrap,
// and the vertical scroll bar shows when the value has more lines than
// LineCount.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/FieldBinding.h"

class THldDBRelationEdit : public THldBoundControl<THldInputControl<TEditBase>, THldDBRelationEdit> {
  using Base = THldInputControl<TEditBase>;
  using Bound = THldBoundControl<Base, THldDBRelationEdit>;

public:
  using TLookupEvent = std::function<void(THldDBRelationEdit& Edit)>;
  // A new list of "form file name=form caption" entries for Table.
  using TGetLookupFormsEvent =
      std::function<std::unique_ptr<TStringList>(THldDBRelationEdit& Edit, const std::string& Table)>;

  explicit THldDBRelationEdit(TComponent* AOwner);
  ~THldDBRelationEdit() override;

  static std::string ClassName() { return "THldDBRelationEdit"; }

  // The shown lines as a relation value: line breaks become "/", then
  // "//" becomes "/" in one pass from the left.
  static std::string TakenValue(const std::string& Lines);
  // A relation value as lines: "/" becomes a line break.
  static std::string ShownLines(const std::string& Value);

  // The table the relation column links to; empty without one.
  std::string LookupTable();
  const std::string& LookupFormName() const { return FLookupFormName; }
  void SetLookupFormName(const std::string& Value) { FLookupFormName = Value; }
  const std::string& LookupFilter() const { return FLookupFilter; }
  void SetLookupFilter(const std::string& Value) { FLookupFilter = Value; }
  const std::string& LookupIndexName() const { return FLookupIndexName; }
  void SetLookupIndexName(const std::string& Value) { FLookupIndexName = Value; }
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& Value) { FComment = Value; }
  uint8_t LineCount() const { return FLineCount; }
  void SetLineCount(uint8_t Value);
  // The vertical scroll bar is shown.
  bool ScrollBarShown() const;

  // Runs OnLookup when it is set, then stores the lines it left.
  void Lookup();
  TLookupEvent OnLookup;
  TGetLookupFormsEvent OnGetLookupForms;

  // --- IHldMaskControl ---
  void SetDataField(const std::string& Value) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "MultiLinkEdit"; }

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
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;
  int32_t FitLineCount() override { return FLineCount; }

private:
  void ShowValue(const std::string& Value);
  void ApplyScrollBar();
  void UserChanged();
  // Shows Lines and stores them as the taking rule gives them; the
  // control is modified.
  void StoreLines(const std::string& Lines);
  // The forms list of the lookup table; null without OnGetLookupForms.
  std::unique_ptr<TStringList> LookupForms();

  std::string FLookupFormName, FLookupFilter, FLookupIndexName, FComment;
  uint8_t FLineCount = 1;
};

// Registers THldDBRelationEdit with the factory's class registry.
void RegisterHldRelationEditClasses();
