// The object inspector: a grid of the published properties of the objects
// it is given, one row per property in type-information order, with an
// edit field, a value list, up-down buttons or an editor button on the row
// that has the focus.
//
// Everything a row shows and does is first asked of the host through the
// hooks; a hook that is not set, or that declines (returns false), leaves
// the inspector's own answer: the property's name, its value as text, the
// names of an enumeration, a list for enumerations and Booleans, the
// property's setter.  With several instances only the rows they share are
// shown, and a value only where all of them agree.  A set's row is
// followed by one row per element of the set, "True" or "False", whose
// choice adds the element to the set or takes it out.
//
// Texts are Windows-1252.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/TypeInfo.h"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;

// Button kinds of a row.
enum : uint8_t { ibkNone = 0, ibkList = 1, ibkUpDown = 2, ibkDialog = 3 };

// Each hook answers for one instance and returns false to decline.
struct TInspectorHooks {
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     std::string &Name)>
      OnGetDisplayName;
  // Value holds the inspector's own text on entry.
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     std::string &Value)>
      OnGetDisplayValue;
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     std::vector<std::string> &List)>
      OnGetValueList;
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     uint8_t &Kind)>
      OnGetButtonKind;
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     bool &ReadOnly)>
      OnIsReadOnly;
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     bool &Visible)>
      OnIsVisible;
  // True when the instance applied the value itself, or refused it after
  // telling the user; false: the inspector assigns it through the setter.
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     const std::string &Value)>
      OnSetValue;
  // The instance's own editor behind the dialog button.  PassOn is true on
  // entry; while it stays true the call-editor event follows.  Returns
  // true when the property changed.
  std::function<bool(TObject &Instance, const TPropertyInfo &Property,
                     bool &PassOn)>
      OnEditProperty;
};

class TInspector : public QWidget {
public:
  explicit TInspector(QWidget *Parent = nullptr);
  ~TInspector() override;

  TInspectorHooks Hooks;
  // The host's editor for the dialog button of PropName.
  std::function<void(const std::string &PropName)> OnCallEditor;
  // After a value was stored in every instance.
  std::function<void(const std::string &PropName)> OnValueChanged;
  // Rows ordered by their display names (by character codes) instead of
  // the type-information order.
  bool SortByDisplayName = false;
  // Whether the dialog button of PropName is enabled (true on entry).
  std::function<void(const std::string &PropName, bool &Enabled)>
      OnExternalEditorEnabled;

  void ClearInstances();
  void AddInstance(TObject *Instance);
  // Replaces the instances by Instances (nulls left out) and reads the
  // rows once, where adding them one by one reads them after each.
  void SetInstances(const std::vector<TObject *> &Instances);
  int32_t InstanceCount() const {
    return static_cast<int32_t>(FInstances.size());
  }
  // No row has the focus; a pending edit is dropped.
  void ClearSelection();
  // Reads every row again; the focused row stays where it is.
  void Refresh();
  // Stores the focused field's text when the user changed it.
  void StorePendingEdit();

  // --- Rows ---
  int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
  const std::string &RowProperty(int32_t Row) const {
    return FRows[Row].Property;
  }
  const std::string &RowName(int32_t Row) const { return FRows[Row].Name; }
  const std::string &RowValue(int32_t Row) const { return FRows[Row].Value; }
  // The element of the set a member row stands for; -1 on other rows.
  int32_t RowMember(int32_t Row) const { return FRows[Row].Member; }
  uint8_t RowButtonKind(int32_t Row) const { return FRows[Row].Button; }
  bool RowReadOnly(int32_t Row) const { return FRows[Row].ReadOnly; }
  // The row of a property, or -1.
  int32_t FindRow(const std::string &PropName) const;
  // The row of element Member of a set property (-1: the property's own).
  int32_t FindMemberRow(const std::string &PropName, int32_t Member) const;
  // Gives Row the focus and its editor; -1 for none.
  void SelectRow(int32_t Row);
  int32_t SelectedRow() const { return FSelected; }

  // --- The focused row's editor ---
  // The edit field (also the editable list's), or null.
  QLineEdit *EditField() const;
  // The value list of a list row, or null.
  QComboBox *ValueList() const { return FListBox; }
  // The dialog or up and down buttons, or null.
  QToolButton *DialogButton() const { return FDialogButton; }
  QToolButton *UpButton() const { return FUpButton; }
  QToolButton *DownButton() const { return FDownButton; }
  QTableWidget *Grid() const { return FGrid; }

  // The edit field's selection and the clipboard; each does nothing
  // without an edit field.
  void SelectAll();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void DeleteSelection();

  // Stores Value as if the user had entered it in the focused row.
  void EnterValue(const std::string &Value);

private:
  struct TRow {
    std::string Property;
    std::string Name;
    std::string Value;
    uint8_t Button = ibkNone;
    bool ReadOnly = false;
    int32_t Member = -1;
  };
  // The rows of the elements of the set of row Parent.
  void AddMemberRows(size_t Parent, std::vector<const TPropertyInfo *> &Properties,
                     std::vector<TRow> &Rows) const;
  // Value as stored into Instance: a member row's choice makes the
  // instance's set with that element in or out.
  static std::string ValueToStore(TObject &Instance,
                                  const TPropertyInfo &Property,
                                  int32_t Member, const std::string &Value);
  void BuildRows();
  void FillGrid();
  void CreateEditor();
  void DropEditor();
  TRow ReadRow(const TPropertyInfo &Property) const;
  std::vector<std::string> RowValueList(const TPropertyInfo &Property) const;
  // The property of the focused row in the first instance.
  const TPropertyInfo *SelectedProperty() const;
  void Store(const std::string &Value);
  void StepValue(int32_t Delta);
  void RunEditor();
  void CurrentCellChanged(int32_t Row);
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  // A new font or style measures the header again at the next fill.
  void changeEvent(QEvent *Event) override;
  // The names take what they need, but at most half the width: in a narrow
  // panel the values stay readable.
  void FitNameColumn();
  // What the names need, measured once after each fill; -1 before.
  int32_t FNameWidth = -1;
  // The hidden header's need for the names' column; -1 before measuring.
  int32_t FHeaderNameWidth = -1;

  std::vector<TObject *> FInstances;
  std::vector<const TPropertyInfo *>
      FProperties; // the rows', of the first instance
  std::vector<TRow> FRows;
  QTableWidget *FGrid;
  int32_t FSelected = -1;
  QWidget *FEditor = nullptr;
  QLineEdit *FEdit = nullptr;
  QComboBox *FListBox = nullptr;
  QToolButton *FDialogButton = nullptr;
  QToolButton *FUpButton = nullptr;
  QToolButton *FDownButton = nullptr;
  bool FStoring = false;
};
