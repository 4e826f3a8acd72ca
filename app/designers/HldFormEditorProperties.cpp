// The form editor's property editors.
#include "app/designers/HldFormEditorProperties.h"

#include <QDialog>
#include <algorithm>

#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataGridFormatDlg.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldColorDialog.h"
#include "app/designers/HldEnumAliasDlg.h"
#include "app/designers/HldFormEditorCallbacks.h"
#include "app/designers/HldMaskControlFontDialog.h"
#include "app/designers/HldStringEditorDialog.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPictureOptionDlg.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/GraphicFiles.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Pictures.h"

namespace {

// Knows lower-case digits only: 'A' gives -1 like any other character, so callers convert the text
// first.
int32_t HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// The part of a "name=value" line before and after its first "=".
std::pair<std::string, std::string> SplitLine(const std::string& Line) {
  // Only the first "=" separates: "a=b=c" gives "a" and "b=c". A line without one is all name,
  // with an empty second part.
  const size_t eq = Line.find('=');
  if (eq == std::string::npos) return {Line, {}};
  return {Line.substr(0, eq), Line.substr(eq + 1)};
}

}  // namespace

// Window and Callbacks must outlive this object, which works on them in every later edit.
THldFormEditorProperties::THldFormEditorProperties(THldDataWindow& Window, THldFormEditorCallbacks& Callbacks)
    : FWindow(Window), FCallbacks(Callbacks) {}

void THldFormEditorProperties::Modified() {
  if (OnModified) OnModified();
}

std::vector<TComponent*> THldFormEditorProperties::Selected() const {
  return Selection ? Selection() : std::vector<TComponent*>{};
}

// ---------------------------------------------------------------------------
// The inspector's callbacks

bool THldFormEditorProperties::HasExternalEditor(const std::string& PropertyName) {
  // The comparison is exact, including case. EditProperty also uses this list to decide what
  // counts as an editor call on the form itself.
  for (const char* name : {"Font", "Color", "ColorFocused", "Picture", "Glyph", "ValueList", "DataGridColumns"})
    if (PropertyName == name) return true;
  return false;
}

void THldFormEditorProperties::PropertyChanged(const std::string& PropertyName, bool Changed) {
  if (Changed) {
    // A new data field can change what the inspector has to show, so it is rebuilt before the form
    // is marked.
    if (PropertyName == "DataField" && OnRebuildInspector) OnRebuildInspector();
    Modified();
  } else if (PropertyName == "Glyph") {
    // A glyph marks the form even when the inspector reports no change of value.
    Modified();
  }
}

// The first selected component decides which editor runs. Handled tells that an editor here took
// the property, the result that it was confirmed: a cancelled font dialog gives Handled true and
// returns false. Handled is never set to false here, so the caller has to start with that.
bool THldFormEditorProperties::EditProperty(const std::string& PropertyName, bool& Handled) {
  const std::vector<TComponent*> selected = Selected();
  if (selected.empty()) return false;
  TComponent& instance = *selected.front();
  if (&instance == static_cast<TComponent*>(&FWindow)) {
    if (!HasExternalEditor(PropertyName)) return false;
    Handled = true;
    // The colour dialog marks the form itself when it is confirmed.
    if (PropertyName == "Color") return EditColor(instance, PropertyName);
    // For the form's other properties with an editor no dialog runs here; the form is marked and
    // the call counts as handled.
    Modified();
    return false;
  }
  if (MaskControlOf(&instance) == nullptr) return false;
  if (PropertyName == "Font") {
    Handled = true;
    return EditFont(instance);
  }
  if (PropertyName == "Color" || PropertyName == "ColorFocused") {
    Handled = true;
    return EditColor(instance, PropertyName);
  }
  // The class is tested here because the editors cast to a reference, which throws std::bad_cast
  // for a control of another class.
  if (PropertyName == "Picture" && dynamic_cast<THldImage*>(&instance) != nullptr) {
    Handled = true;
    return EditPicture(instance);
  }
  if (PropertyName == "ValueList" && dynamic_cast<THldComboBox*>(&instance) != nullptr) {
    Handled = true;
    return EditComboValueList(instance);
  }
  if (PropertyName == "ValueList" && dynamic_cast<THldRadioGroup*>(&instance) != nullptr) {
    Handled = true;
    return EditRadioValueList(instance);
  }
  if (PropertyName == "DataGridColumns" && dynamic_cast<THldDataGrid*>(&instance) != nullptr) {
    Handled = true;
    return EditGridColumns(instance);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Text formats

bool THldFormEditorProperties::EditFont(TComponent& Control) {
  // The dialog works on the form's own list of formats, so it can change the list as well as
  // choose from it. That is why every control is gone through afterwards and not only the selected
  // ones.
  THldMask& form = FWindow.FormModel();
  THldMaskControlFontDialog dialog(&FWindow);
  dialog.SetFormats(&form.Formats);
  dialog.SetItemIndex(MaskControlOf(&Control)->GetFontNo());
  if (!FCallbacks.RunDialog(dialog)) return false;
  const int32_t chosen = dialog.ItemIndex();
  for (TComponent* instance : Selected())
    if (IHldMaskControl* mask = MaskControlOf(instance)) mask->SetFontNo(chosen);
  // A control left with a format that is gone takes the last one.
  const int32_t count = form.GetFormatCount();
  // With 5 formats left, a control with format 6 is set to 4, the last one. A negative number
  // means no format, and that control's font is left alone; with no formats at all nothing is
  // touched.
  FWindow.ForEachControl([&](TComponent* Each, bool&) {
    IHldMaskControl* mask = MaskControlOf(Each);
    if (mask == nullptr || count == 0) return;
    if (mask->GetFontNo() >= count) mask->SetFontNo(count - 1);
    if (mask->GetFontNo() >= 0) mask->SetFont(form.GetFormat(mask->GetFontNo())->CreateFont());
  });
  Modified();
  return true;
}

// ---------------------------------------------------------------------------
// Colours

std::vector<std::string> THldFormEditorProperties::CustomColorEntries(const THldMask& Form) {
  // One entry per custom colour, lettered from A and with the value in hex without leading zeros:
  // 255 in the first place gives "ColorA=ff".
  std::vector<std::string> entries;
  for (int32_t i = 0; i < THldMask::CustomColorCount; ++i)
    entries.push_back(std::string("Color") + char('A' + i) + "=" + Format("%x", {int64_t(Form.GetCustomColor(i))}));
  return entries;
}

// Reads the hex text that CustomColorEntries writes. The first and last pair are swapped, and the
// pairs then fill the value from its lowest byte: "ff" is padded to "0000ff", swapped to "ff0000",
// and gives 255 again. An empty text is padded to zeros and gives 0.
TColor THldFormEditorProperties::CustomColorFromEntry(std::string_view Text) {
  std::string digits = LowerCase(std::string(Text));
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  std::swap(digits[0], digits[digits.size() - 2]);
  std::swap(digits[1], digits[digits.size() - 1]);
  // Starts as ffffff. A pair that is not hex ends the loop, and the bytes not yet read stay ff:
  // "zz" gives 16777215.
  uint32_t value = 16777215;
  for (int32_t pair = 0; pair < 3; ++pair) {
    const int32_t high = HexDigit(digits[size_t(pair) * 2]);
    const int32_t low = HexDigit(digits[size_t(pair) * 2 + 1]);
    if (high < 0 || low < 0) break;
    // Clears the byte of this pair, then puts the new one in its place; the other two are kept.
    value = (value & ~(0xFFu << (8 * pair))) | (uint32_t(high * 16 + low) << (8 * pair));
  }
  return value;
}

// Serves the form and its controls alike: without a mask control the instance is the window. The
// dialog starts with the colour of the first selected component, but the choice goes to the whole
// selection.
bool THldFormEditorProperties::EditColor(TComponent& Instance, const std::string& PropertyName) {
  THldMask& form = FWindow.FormModel();
  IHldMaskControl* mask = MaskControlOf(&Instance);
  const bool focused = PropertyName == "ColorFocused";
  THldColorDialog dialog(&FWindow);
  dialog.SetCurrentColor(mask == nullptr ? FWindow.FormColor() : focused ? mask->GetColorFocused() : mask->GetColor());
  // The dialog keeps colours; the entries' values are what it shows.
  THldColorDialog::TCustomColors colors{};
  const std::vector<std::string> entries = CustomColorEntries(form);
  // The part after "=" is read as base 16, so "ColorA=ff" puts 255 in the first place.
  for (size_t i = 0; i < entries.size(); ++i) colors[i] = TColor(std::stoul(SplitLine(entries[i]).second, nullptr, 16));
  dialog.SetCustomColors(colors);
  if (!FCallbacks.RunDialog(dialog)) return false;
  Modified();
  const TColor chosen = dialog.Color();
  for (TComponent* instance : Selected()) {
    if (instance == static_cast<TComponent*>(&FWindow))
      FWindow.SetFormColor(chosen);
    else if (IHldMaskControl* each = MaskControlOf(instance))
      focused ? each->SetColorFocused(chosen) : each->SetColor(chosen);
  }
  const THldColorDialog::TCustomColors back = dialog.CustomColors();
  // The custom colours go back to the form only after OK; a cancelled dialog has returned above
  // and leaves them as they were.
  for (int32_t i = 0; i < THldMask::CustomColorCount; ++i)
    form.SetCustomColor(i, CustomColorFromEntry(Format("%x", {int64_t(back[size_t(i)])})));
  return true;
}

// ---------------------------------------------------------------------------
// Pictures

bool THldFormEditorProperties::EditPicture(TComponent& Control) {
  auto& image = dynamic_cast<THldImage&>(Control);
  TFileDialogRequest request;
  request.Filter = u"All (*.gif;*.bmp;*.wmf)|*.gif;*.bmp;*.wmf;";
  std::string fileName;
  // Two dialogs come first, the file and then its options; cancelling either ends the edit with
  // nothing changed or marked.
  if (!ExecuteOpenDialog(request, fileName)) return false;
  THldPictureOptionDialog& options = PictureOptionDialog();
  if (options.ShowModal() != mrOk) return false;
  // Loaded aside first, so that a file that fails leaves the form as it was.
  TPicture picture;
  try {
    LoadPictureFromFile(picture, fileName);
  } catch (const Exception& E) {
    ShowErrorBox(AnsiToWide(Format("Bild %s kann nicht geladen werden.\r\n", {fileName})) + E.Message());
    return false;
  }
  // From here on the file is known to load, so the form is marked and the image takes name,
  // embedding and graphic together.
  Modified();
  image.SetFileName(fileName);
  image.SetEmbedded(options.Embed());
  image.Picture().SetGraphic(picture.Graphic());
  return true;
}

// ---------------------------------------------------------------------------
// Value lists

bool THldFormEditorProperties::EditLines(std::vector<std::string>& Lines) {
  // Lines is both input and result; it is overwritten only when the dialog is confirmed.
  THldStringEditorDialog dialog(&FWindow);
  dialog.SetLines(Lines);
  if (!FCallbacks.RunDialog(dialog)) return false;
  Lines = dialog.Lines();
  return true;
}

// The same for "value=text" lines, split into pairs for the dialog and joined again afterwards. A
// line without "=" comes back with one: "a" becomes "a=".
bool THldFormEditorProperties::EditAliases(std::vector<std::string>& Lines) {
  THldEnumAliasDialog dialog(&FWindow);
  std::vector<THldEnumAliasDialog::TAlias> aliases;
  for (const std::string& line : Lines) aliases.push_back(SplitLine(line));
  dialog.SetAliases(aliases);
  if (!FCallbacks.RunDialog(dialog)) return false;
  Lines.clear();
  for (const auto& [value, text] : dialog.Aliases()) Lines.push_back(value + "=" + text);
  return true;
}

bool THldFormEditorProperties::EditComboValueList(TComponent& Control) {
  auto& combo = dynamic_cast<THldComboBox&>(Control);
  std::vector<std::string> lines = combo.ValueList();
  // A list that comes from the column is edited as aliases of its values, any other as free lines.
  // Either way a cancelled dialog leaves the combo box untouched and the form unmarked.
  if (combo.ColumnList() ? !EditAliases(lines) : !EditLines(lines)) return false;
  Modified();
  combo.SetValueList(std::move(lines));
  return true;
}

bool THldFormEditorProperties::EditRadioValueList(TComponent& Control) {
  auto& radio = dynamic_cast<THldRadioGroup&>(Control);
  std::vector<TRadioGroupBase::TItem> items = radio.Items();
  std::vector<std::string> lines;
  // Without a data field the lines are free: items can be added or removed, and each line becomes
  // both value and caption, so captions that differed are replaced.
  if (radio.GetDataField().empty()) {
    for (const auto& item : items) lines.push_back(item.Value);
    if (!EditLines(lines)) return false;
    items.clear();
    for (const std::string& line : lines) items.push_back({line, line});
  } else {
    for (const auto& item : items) lines.push_back(item.Value + "=" + item.Caption);
    if (!EditAliases(lines)) return false;
    // With a data field only the captions change, matched by position: "1=Ja" edited to "1=Yes"
    // gives the first item the caption "Yes". The values and the number of items stay, and surplus
    // lines are ignored.
    for (size_t i = 0; i < items.size() && i < lines.size(); ++i) items[i].Caption = SplitLine(lines[i]).second;
  }
  Modified();
  radio.SetItems(std::move(items));
  return true;
}

// ---------------------------------------------------------------------------
// Grid columns

bool THldFormEditorProperties::EditGridColumns(TComponent& Grid) {
  // The form is marked before the dialog opens, so it stays marked after a cancel too.
  // OnGridColumnsEdited is called only when the dialog is confirmed.
  Modified();
  if (!DataGridFormatDialog().Execute(dynamic_cast<THldDataGrid&>(Grid), false, FCallbacks.GridCallbacks()))
    return false;
  if (OnGridColumnsEdited) OnGridColumnsEdited();
  return true;
}
