// Memo and picture fields shown as buttons: a click opens a window of its
// own that edits the field of the current record, the memo editor window
// for a memo, the picture editor window for a picture.
//
// THldDBMemoButton and THldDBImageButton are buttons of a form, handed the
// window's data source; THldMemoGridButton and THldImageGridButton are the
// cell editors of a data grid's memo and picture columns (a button edit
// whose text is the caption), working on the nearest data window's or
// grid's data source at the time of the click.
//
// Each button has one editor window at a time (a second click brings it
// forward) and remembers the bounds of the last one that closed for the
// next.  The windows are top-level windows that free themselves when they
// close; a button that ends closes its open window first, so that a changed
// text is taken into the record and the window's close never reaches a
// freed button.
#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldFrames.h"
#include "platform/ui/ButtonEdit.h"

class THldImageEditorForm;
class THldMemoEditorForm;
class THldMemoField;
class THldPictureField;

// The editor window of a button: at most one open, and the bounds the last
// one had when it closed (left -1: none yet).
template <class TWindow>
class THldEditorWindowSlot {
public:
  THldEditorWindowSlot() = default;
  ~THldEditorWindowSlot() { CloseWindow(); }
  THldEditorWindowSlot(const THldEditorWindowSlot&) = delete;
  THldEditorWindowSlot& operator=(const THldEditorWindowSlot&) = delete;

  TWindow* Window() const { return FWindow; }
  // Left, top, right, bottom of the last closed window.
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Right() const { return FRight; }
  int32_t Bottom() const { return FBottom; }

  // Brings the open window forward; without one, takes New (set up by the
  // caller), places it at the remembered bounds and shows it without
  // blocking.
  void Show(TWindow* New);
  // Brings the open window forward; false without one.
  bool ShowAgain();
  // Closes the open window now (a changed memo is taken into the record)
  // and frees it, without remembering its bounds.
  void CloseWindow();

private:
  void Closed(TWindow* Window);

  QPointer<TWindow> FWindow;
  int32_t FLeft = -1, FTop = -1, FRight = -1, FBottom = -1;
};

// What the four buttons keep of their field: the field's name, the export
// and formatting flags, and the editor window.
template <class TWindow, class TElement>
struct THldFieldButtonCore {
  std::string DataField;
  bool AllowExport = true;
  bool Formatting = false;
  THldEditorWindowSlot<TWindow> Editor;

  // Shows the open window again, or opens a new one that edits DataField
  // of Source.
  void Open(TDataSource* Source);
  void Read(const THldMaskElement& Element, std::string& Caption);
  void Write(THldMaskElement& Element, const std::string& Caption) const;
  // The names of the columns of Source's table this field may show.
  std::unique_ptr<TStringList> Columns(TDataSource* Source) const;
  // The inspector's rows of the field: DataField, AllowExport, for memos
  // Formatting; Glyph and OnClickAction never.  False: the base decides.
  bool OwnVisibleRow(const std::string& PropName, bool& Visible) const;
};

// --- Buttons of a form ---

template <class TWindow, class TElement>
class THldDBFieldButton : public THldButton {
public:
  explicit THldDBFieldButton(TComponent* AOwner);
  ~THldDBFieldButton() override;

  const std::string& DataField() const { return FCore.DataField; }
  void SetDataField(const std::string& Value) { FCore.DataField = Value; }
  bool AllowExport() const { return FCore.AllowExport; }
  void SetAllowExport(bool Value) { FCore.AllowExport = Value; }
  TDataSource* DataSource() const { return FDataSource; }

  // What a click does.
  void OpenEditor();
  TWindow* EditorWindow() const { return FCore.Editor.Window(); }
  const THldEditorWindowSlot<TWindow>& Editor() const { return FCore.Editor; }

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetDataField() override { return FCore.DataField; }
  std::string GetQualifiedFieldName() override;
  void SetDataSource(TDataSource* Source) override;

  // --- IHldInspectable ---
  uint8_t GetButtonType(const std::string& PropName) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // A copy of the same class (Clone).
  TComponent* CloneAs(THldDBFieldButton* Copy);

  THldFieldButtonCore<TWindow, TElement> FCore;

private:
  TDataSource* FDataSource = nullptr;
};

class THldDBMemoButton : public THldDBFieldButton<THldMemoEditorForm, THldMemoField> {
public:
  explicit THldDBMemoButton(TComponent* AOwner) : THldDBFieldButton(AOwner) {}
  static std::string ClassName() { return "THldDBMemoButton"; }

  bool Formatting() const { return FCore.Formatting; }
  void SetFormatting(bool Value) { FCore.Formatting = Value; }

  TComponent* Clone(TComponent* Owner) override { return CloneAs(new THldDBMemoButton(Owner)); }
};

class THldDBImageButton : public THldDBFieldButton<THldImageEditorForm, THldPictureField> {
public:
  explicit THldDBImageButton(TComponent* AOwner) : THldDBFieldButton(AOwner) {}
  static std::string ClassName() { return "THldDBImageButton"; }

  TComponent* Clone(TComponent* Owner) override { return CloneAs(new THldDBImageButton(Owner)); }
};

// --- Buttons of a data grid's cells ---

template <class TWindow, class TElement>
class THldFieldGridButton : public THldControl<TButtonEditBase> {
  using Base = THldControl<TButtonEditBase>;

public:
  // Parent colour taken when the owner places it in a parent.
  explicit THldFieldGridButton(TComponent* AOwner);
  ~THldFieldGridButton() override;

  const std::string& DataField() const { return FCore.DataField; }
  void SetDataField(const std::string& Value) { FCore.DataField = Value; }
  bool AllowExport() const { return FCore.AllowExport; }
  void SetAllowExport(bool Value) { FCore.AllowExport = Value; }

  // What the button's click does.
  void OpenEditor();
  TWindow* EditorWindow() const { return FCore.Editor.Window(); }
  const THldEditorWindowSlot<TWindow>& Editor() const { return FCore.Editor; }

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  // An object whose member calls do nothing: no language class of the
  // grid buttons' names exists.
  void RegisterEasyObject(TKdbEasyScripting* Scripting) override;
  void EasyMemberCall(uint16_t, uint16_t, int16_t&, TUserStack&, uint8_t) override {}
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  TColor GetColor() override;
  void SetColor(TColor Value) override;
  void SetFont(const TFont& Value) override;
  std::string GetDataField() override { return FCore.DataField; }
  std::string GetQualifiedFieldName() override;

protected:
  TComponent* CloneAs(THldFieldGridButton* Copy);

  THldFieldButtonCore<TWindow, TElement> FCore;
};

class THldMemoGridButton : public THldFieldGridButton<THldMemoEditorForm, THldMemoField> {
public:
  explicit THldMemoGridButton(TComponent* AOwner) : THldFieldGridButton(AOwner) {}
  static std::string ClassName() { return "THldMemoGridButton"; }

  bool Formatting() const { return FCore.Formatting; }
  void SetFormatting(bool Value) { FCore.Formatting = Value; }

  TComponent* Clone(TComponent* Owner) override { return CloneAs(new THldMemoGridButton(Owner)); }
  std::string GetElementType() override { return "MemoGridButton"; }
  bool IsPropertyVisible(const std::string& PropName) override;
};

class THldImageGridButton : public THldFieldGridButton<THldImageEditorForm, THldPictureField> {
public:
  explicit THldImageGridButton(TComponent* AOwner) : THldFieldGridButton(AOwner) {}
  static std::string ClassName() { return "THldImageGridButton"; }

  TComponent* Clone(TComponent* Owner) override { return CloneAs(new THldImageGridButton(Owner)); }
  std::string GetElementType() override { return "ImageGridButton"; }
};

// Registers the four buttons with the factory's class registry.
void RegisterHldFieldButtonClasses();
