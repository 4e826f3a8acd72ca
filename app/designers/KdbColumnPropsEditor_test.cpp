/*
 * Tests the column editor on a small working copy of four columns, and the table editor on a set
 * of table properties. Edits are made by setting a control's text and sending it a loss of focus,
 * which is the moment both editors store. Refused values open scripted message boxes, whose
 * answers are queued beforehand and whose texts are then compared. For the column editor a counter
 * on OnChange also shows whether an edit was stored.
 */
#include "app/designers/KdbColumnPropsEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "access/KdbDataSetDefs.h"
#include "access/KdbTableComponent.h"
#include "app/designers/KdbTableProperties.h"
#include "app/designers/KdbTablePropsEditor.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

using namespace KdbDataSet;

namespace {

// The event is sent directly and handled before the call returns, so no window has to be visible
// and the result can be checked at once.
void Leave(QWidget* Control) {
  QFocusEvent event(QEvent::FocusOut);
  QApplication::sendEvent(Control, &event);
}

// A working copy of four columns shown in an editor.
class KdbColumnPropsEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    TKdbFieldDefs& defs = Holder.FieldDefsKdb();
    defs.AddFieldDef("Nr", dtInteger, 0, false)->SetEngineFieldNo(1);
    defs.AddFieldDef("Name", dtString, 30, false)->SetEngineFieldNo(2);
    defs.AddFieldDef("Betrag", dtFloat, 0, false)->SetEngineFieldNo(3);
    defs.AddFieldDef("Kunde", dtLink, 0, false)->SetTypeText("Kunde");
    Editor.FieldDefs = &defs;
    Editor.OnChange = [this](TColumnPropertyEditor*) { ++Changes; };
  }
  // Looks the column up by position each time. A type change deletes the old object, so a
  // reference taken before it must not be used after it.
  TKdbFieldDef& Def(int32_t Index) { return *Holder.FieldDefsKdb()[Index]; }
  // Empties the record as it reads it, so each call returns only the boxes shown since the last
  // one.
  std::vector<std::string> Shown() {
    std::vector<std::string> shown = Boxes.Shown();
    Boxes.Clear();
    return shown;
  }

  TScriptedMessageBoxes Boxes;
  // Declared before Editor, so the definitions outlive the editor that points to them.
  KdbDataSet::TKdbTable Holder;
  TColumnPropertyEditor Editor;
  int32_t Changes = 0;
};

TEST_F(KdbColumnPropsEditorTest, StoresValuesInRangeAndRefusesOthers) {
  struct Case {
    int32_t Column;
    QLineEdit* TColumnPropertyEditor::*Edit;
    const char* Text;
    std::string Refusal;  // the box's start; "" when stored
    int32_t Stored;
  } cases[] = {
      {1, &TColumnPropertyEditor::SizeEdit, "0", "Fehler: Size must be between 1 and 255.", 30},
      {1, &TColumnPropertyEditor::SizeEdit, "256", "Fehler: Size must be between 1 and 255.", 30},
      {1, &TColumnPropertyEditor::SizeEdit, "x", "Fehler: ", 30},
      {1, &TColumnPropertyEditor::SizeEdit, "1", "", 1},
      {1, &TColumnPropertyEditor::SizeEdit, "255", "", 255},
      {2, &TColumnPropertyEditor::PrecisionEdit, "10", "Fehler: Precision must be between 0 and 9.", 2},
      {2, &TColumnPropertyEditor::PrecisionEdit, "0", "", 0},
      {2, &TColumnPropertyEditor::PrecisionEdit, "9", "", 9},
  };
  Def(2).SetPrecision(2);
  for (const Case& c : cases) {
    TKdbFieldDef& def = Def(c.Column);
    const bool size = c.Edit == &TColumnPropertyEditor::SizeEdit;
    // Each row starts from 30 or 2, so the value expected after a refusal does not depend on the
    // rows before it.
    if (size) def.SetSize(30); else def.SetPrecision(2);
    Editor.SetFieldDef(&def);
    const int32_t changes = Changes;
    QLineEdit* edit = Editor.*c.Edit;
    edit->setText(c.Text);
    if (!c.Refusal.empty()) Boxes.Answer(IDOK);
    Leave(edit);
    const std::vector<std::string> shown = Shown();
    if (c.Refusal.empty()) {
      EXPECT_TRUE(shown.empty()) << c.Text;
      EXPECT_EQ(Changes, changes + 1) << c.Text;
    } else {
      ASSERT_EQ(shown.size(), 1u) << c.Text;
      // A position of 0 means that the box's text begins with the expected one.
      EXPECT_EQ(shown[0].rfind(c.Refusal, 0), 0u) << shown[0];
      EXPECT_EQ(Changes, changes) << c.Text;
      // The field shows the value kept.
      EXPECT_EQ(edit->text().toInt(), c.Stored) << c.Text;
    }
    EXPECT_EQ(size ? def.Size() : def.Precision(), c.Stored) << c.Text;
  }
}

TEST_F(KdbColumnPropsEditorTest, ShowsAndStoresTheTypesSettings) {
  // A type change keeps name, position and field number, and a new
  // auto-number column takes the designer's display information.
  Editor.OnGetDefaultIndication = [](TColumnPropertyEditor*, std::string& Text) { Text = "Nr"; };
  Editor.SetFieldDef(&Def(1));
  // The index is the type code less one. Setting it by code emits the same signal as a choice by
  // the user and so runs the type change.
  Editor.TypeBox->setCurrentIndex(dtAutoInc - 1);
  TKdbFieldDef& autoInc = Def(1);
  EXPECT_EQ(autoInc.Name(), "Name");
  EXPECT_EQ(autoInc.DataTypeKdb(), dtAutoInc);
  EXPECT_EQ(autoInc.EngineFieldNo(), 2);
  EXPECT_EQ(autoInc.TypeText(), "Nr");
  EXPECT_EQ(Editor.FieldDef(), &autoInc);
  // The editor is never shown, so isVisible would be false for each panel; isVisibleTo tells
  // whether the panel would appear together with the editor.
  EXPECT_TRUE(Editor.AutoIncPanel->isVisibleTo(&Editor));
  EXPECT_FALSE(Editor.CalcPanel->isVisibleTo(&Editor));
  // Four columns less the auto-number column itself.
  EXPECT_EQ(Editor.AutoIncBox->count(), 3);
  // Display information typed with "," is stored with ";".
  Editor.AutoIncBox->setEditText("Nr,Betrag");
  Leave(Editor.AutoIncBox);
  EXPECT_EQ(autoInc.TypeText(), "Nr;Betrag");
  // Showing another column and coming back makes the editor read the text from the definition
  // again, instead of keeping what was typed.
  Editor.SetFieldDef(&Def(0));
  Editor.SetFieldDef(&autoInc);
  EXPECT_EQ(Editor.AutoIncBox->currentText().toStdString(), "Nr,Betrag");

  // A link column's index box: checked means no special flag.
  TKdbFieldDef& link = Def(3);
  Editor.SetFieldDef(&link);
  EXPECT_TRUE(Editor.LinkIndexBox->isEnabled());
  EXPECT_TRUE(Editor.LinkIndexBox->isChecked());
  // The click unchecks the box and stores; setChecked would change the box without storing.
  Editor.LinkIndexBox->click();
  EXPECT_TRUE(link.IsSpecial());
  // This deletes the object that link refers to, so link is not used below.
  Editor.TypeBox->setCurrentIndex(dtRelation - 1);
  EXPECT_FALSE(Editor.LinkIndexBox->isEnabled());

  // Selection values one per line, kept as a comma text.
  Editor.SetFieldDef(&Def(0));
  Editor.TypeBox->setCurrentIndex(dtEnum - 1);
  Editor.SelectionMemo->setPlainText("rot\ngrün blau\n");
  Leave(Editor.SelectionMemo);
  // The blank causes the quotes, the umlaut is the single byte FC in the ANSI code page, and the
  // line break at the end has added no third value.
  EXPECT_EQ(Def(0).TypeText(), "rot,\"gr\xFCn blau\"");
  EXPECT_TRUE(Shown().empty());
}

TEST_F(KdbColumnPropsEditorTest, TheTableEditorStoresItsFields) {
  TKdbTableProperties properties;
  properties.SetTableLevel(3);
  properties.LangDriver = "DEU";
  TTablePropertyEditor editor;
  editor.SetProperties(&properties);
  EXPECT_EQ(editor.LangDriverEdit->text().toStdString(), "DEU");
  // Eleven characters, one more than allowed; the ten characters further down are the longest that
  // pass.
  editor.PasswordEdit->setText("01234567890");
  Boxes.Answer(IDOK);
  Leave(editor.PasswordEdit);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Fehler: Maximum length of password is 10 characters."}));
  EXPECT_EQ(properties.Password(), "");
  editor.PasswordEdit->setText("0123456789");
  Leave(editor.PasswordEdit);
  EXPECT_EQ(properties.Password(), "0123456789");
  editor.KeyEdit->setText("42");
  Leave(editor.KeyEdit);
  EXPECT_EQ(properties.Code(), 42u);
  editor.KeyEdit->setText("x");
  Boxes.Answer(IDOK);
  Leave(editor.KeyEdit);
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(properties.Code(), 42u);
  // An emptied key field is stored as 0, while text that is no number is refused and leaves 42 in
  // place.
  editor.KeyEdit->setText("");
  Leave(editor.KeyEdit);
  EXPECT_EQ(properties.Code(), 0u);
  // Below level 3 no language driver; the value itself stays.
  for (const int item : {0, 1}) {
    // Each pass starts from level 3, where the driver field is in use, so both lower levels are
    // reached by a real change. Index 2 is level 3, as the index is the level less one.
    editor.VersionBox->setCurrentIndex(2);
    editor.VersionBox->setCurrentIndex(item);
    EXPECT_EQ(properties.TableLevel(), item + 1);
    EXPECT_FALSE(editor.LangDriverEdit->isEnabled());
    EXPECT_EQ(editor.LangDriverEdit->text().toStdString(), "");
  }
  // The field was only shown empty; the kept value comes back with level 5.
  EXPECT_EQ(properties.LangDriver, "DEU");
  editor.VersionBox->setCurrentIndex(4);
  EXPECT_EQ(properties.TableLevel(), 5);
  EXPECT_TRUE(editor.LangDriverEdit->isEnabled());
  EXPECT_EQ(editor.LangDriverEdit->text().toStdString(), "DEU");
}

}  // namespace
