// The data-bound elements of a form: input fields and their kinds, memos,
// pictures, and the sub-form element that shows a table in a grid.  Each
// record is the common record, then the mask-field part, then the parts of
// the class tree in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/model/HldFormElements.h"

class THldMask;

// The column, read-only state, entry restriction and four event actions.
class THldMaskField : public THldMaskElement {
public:
  void CopyFrom(const THldMaskElement& Other) override;
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string DataField;
  uint8_t ReadOnly = 0;
  // Not 0: input only while a new record is edited.
  int16_t EnableNewOnly = 0;
  std::string EnableCondition;
  THldMaskAction DblClickAction;
  THldMaskAction EnterAction;
  THldMaskAction ChangeAction;
  THldMaskAction ExitAction;

protected:
  explicit THldMaskField(int16_t Type) : THldMaskElement(Type) {}
};

// Input checks (CheckKind) and entry helps (EntryHelpKind).
enum : int16_t { ckNone = 0, ckIntRange = 1, ckFloatRange = 2, ckCondition = 3, ckPattern = 4 };
enum : int16_t { ehNone = 0, ehValueList = 1, ehExclusiveValueList = 2, ehLookup = 3, ehExclusiveLookup = 4 };

class THldInputField : public THldMaskField {
public:
  static constexpr int32_t NoIntLimit = 2147483647;
  static constexpr double NoFloatLimit = 1.7E308;

  THldInputField() : THldInputField(1) {}
  HLD_ELEMENT_CLASS(THldInputField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  // AutoEntryKind 1 for a formula, 0 for none.
  void SetAutoEntry(std::string_view Formula);
  // A value list: the lookup fields are cleared, a kind that is no value
  // list becomes 1.
  void SetValueList(std::string_view Text);
  // A lookup table: the value list is cleared, a kind below 3 becomes 3.
  void SetLookupTable(std::string_view Table);

  TColor ColorFocused = clWindow;
  uint8_t FreeBytes[2] = {0, 0};
  uint8_t Alignment = 0;
  // Lines of a text, decimal places of a number, columns of a radio group.
  uint8_t LineCount = 1;
  int16_t AutoEntryKind = 0;
  std::string AutoEntry;
  std::string Preset;
  int16_t CheckKind = ckNone;
  int32_t MinInt = NoIntLimit;
  int32_t MaxInt = NoIntLimit;
  double MinFloat = NoFloatLimit;
  double MaxFloat = NoFloatLimit;
  std::string Constraint;
  std::string ErrorMessage;
  std::string Pattern;
  std::string Pattern2;
  int16_t EntryHelpKind = ehNone;
  // One value per line, CR LF between lines.
  std::string ValueList;
  std::string LookupTable;
  std::string LookupFormName;
  std::string LookupColumns;
  uint8_t Password = 0;
  std::string Comment;
  std::string LookupFilter;
  std::string LookupIndexName;

protected:
  explicit THldInputField(int16_t Type) : THldMaskField(Type) { Color = clWindow; }
};

// A choice of values: Values are stored, ValueList is shown.  Style 5 a
// combo box, 4 a radio group.
class THldSelectionField : public THldInputField {
public:
  THldSelectionField() : THldInputField(4) { Style = 5; }
  HLD_ELEMENT_CLASS(THldSelectionField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  // A copy that the caller owns.
  std::vector<std::string> GetValues() const { return Values; }

  std::vector<std::string> Values;
};

// A check box (style 3) or a combo box of "False" and "True".
class THldYesNoField : public THldInputField {
public:
  THldYesNoField() : THldInputField(3) {
    Style = 3;
    Color = clBtnFace;
  }
  HLD_ELEMENT_CLASS(THldYesNoField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Caption;
};

// An automatic number; its control is always read-only.
class THldAutoNoField : public THldInputField {
public:
  THldAutoNoField() : THldInputField(8) {}
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<THldAutoNoField>(); }
};

// The base of link and relation fields: the form that looks up linked records.
class THldAdlField : public THldInputField {
public:
  void CopyFrom(const THldMaskElement& Other) override;
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string LinkFormName;
  int16_t FreeValue = 0;

protected:
  explicit THldAdlField(int16_t Type) : THldInputField(Type) {}
};

class THldLinkField : public THldAdlField {
public:
  THldLinkField() : THldAdlField(6) {}
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<THldLinkField>(); }
};

class THldRelationField : public THldAdlField {
public:
  THldRelationField() : THldAdlField(10) {}
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<THldRelationField>(); }
};

class THldDateTimePickerField : public THldInputField {
public:
  THldDateTimePickerField() : THldInputField(7) {}
  HLD_ELEMENT_CLASS(THldDateTimePickerField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  uint8_t ShowClearButton = 0;
  uint8_t ShowNowButton = 1;
  // 0 for date-only columns.
  uint8_t TimePortion = 1;
  double MinDate = 0;
  double MaxDate = 0;
};

// Style 1 a memo, 2 a button that opens it (Text is its caption).
class THldMemoField : public THldMaskField {
public:
  THldMemoField() : THldMaskField(9) {
    Style = 1;
    Color = clWindow;
  }
  HLD_ELEMENT_CLASS(THldMemoField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Text;
  uint8_t AllowExport = 1;
  uint8_t PlainText = 1;
  uint8_t WantReturns = 0;
  TColor ColorFocused = clWindow;
};

// Style 1 a picture, 2 a button that opens it (Text is its caption).  The
// click action is held and copied but not stored.
class THldPictureField : public THldMaskField {
public:
  THldPictureField() : THldMaskField(2) { Style = 1; }
  HLD_ELEMENT_CLASS(THldPictureField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Text;
  // 0 normal, 1 proportional, 2 stretched.
  int16_t ShowMode = 0;
  uint8_t AllowExport = 1;
  THldMaskAction ClickAction;
};

// A grid over a table, most often the records linked to the current one.
// Its sub-form holds the column titles (page 0) and the cell editors (page 1).
class THldConnectionField : public THldMaskElement {
public:
  THldConnectionField();
  ~THldConnectionField() override;
  HLD_ELEMENT_CLASS(THldConnectionField);
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;
  THldMask* GetInnerForm() const override { return SubForm.get(); }

  std::string TableName = "#";
  // 1 headers, 2 both scroll bars, 4 indicator, 8 columns movable, 16 append,
  // 32 edit, 64 delete.
  uint16_t GridOptions = 255;
  std::string Sorting;
  TColor GridColor = clBtnFace;
  std::string MasterName = "Form";
  THldMaskAction DblClickAction;
  std::unique_ptr<THldMask> SubForm;
};

// An input pattern of version-43 forms in the masked-edit notation.
std::string ConvertOldInputPattern(std::string_view Pattern);
