/*
 * Shows one field definition in a set of panels and writes each edit back to it. SetFieldDef fills
 * the controls and shows the panels that fit the type; a control losing the focus, or a check box
 * clicked, goes through Store to StoreText, and a stored edit ends in OnChange. FShowing is set
 * while controls are filled, so their signals do not write back. The owner sets FieldDefs, which
 * the check for duplicate names and the type change need. A type change replaces the definition
 * object, so pointers to the old one end there.
 */
#include "app/designers/KdbColumnPropsEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "app/designers/KdbTableProperties.h"
#include "app/forms/model/HldColumnNames.h"
#include "foundation/Paths.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/UiStrings.h"

using namespace KdbDataSet;

namespace {

constexpr int LabelWidth = 200;

// The panel gets a QVBoxLayout, and AddRow and AddCheck cast to that type without a check, so they
// may be given only panels made here.
QWidget* MakePanel(QWidget* Parent, const char* Name) {
  auto* panel = new QWidget(Parent);
  panel->setObjectName(Name);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(4);
  return panel;
}

// A row of Panel: a label of fixed width and the control (or controls).
QLabel* AddRow(QWidget* Panel, const char* Caption, std::initializer_list<QWidget*> Controls) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QString::fromUtf8(Caption), Panel);
  label->setFixedWidth(LabelWidth);
  row->addWidget(label);
  // Only the first control stretches: in the link row the box takes the spare width and the button
  // keeps its size.
  for (QWidget* control : Controls) row->addWidget(control, control == *Controls.begin() ? 1 : 0);
  static_cast<QVBoxLayout*>(Panel->layout())->addLayout(row);
  return label;
}

void AddCheck(QWidget* Panel, QCheckBox* Box) {
  auto* row = new QHBoxLayout;
  // A check box row has no label; the indent brings the box under the controls of the labelled
  // rows.
  row->addSpacing(LabelWidth + 6);
  row->addWidget(Box, 1);
  static_cast<QVBoxLayout*>(Panel->layout())->addLayout(row);
}

// Works on its own copy of the text. The display information of an auto-number column is kept as
// "Nr;Betrag" and shown as "Nr,Betrag", so the two directions swap From and To.
std::string Replaced(std::string Text, char From, char To) {
  for (char& c : Text)
    if (c == From) c = To;
  return Text;
}

}  // namespace

TColumnPropertyEditor::TColumnPropertyEditor(QWidget* Parent) : QWidget(Parent) {
  setObjectName("ColumnPropertyEditor");
  BuildPanels();
  ClearPanels();
}

// The designer may have moved the panels to its page, and the page may have gone first and taken
// them along. The guarded pointer is then null and the delete does nothing.
TColumnPropertyEditor::~TColumnPropertyEditor() { delete FContent.data(); }

void TColumnPropertyEditor::BuildPanels() {
  FContent = new QWidget(this);
  FContent->setObjectName("ColumnPanels");
  auto* layout = new QVBoxLayout(FContent);

  DefinitionPanel = MakePanel(FContent, "DefinitionPanel");
  NameEdit = new QLineEdit(DefinitionPanel);
  NameEdit->setObjectName("NameEdit");
  AddRow(DefinitionPanel, "Name", {NameEdit});
  TypeBox = new QComboBox(DefinitionPanel);
  TypeBox->setObjectName("TypeBox");
  // An entry's index is its type code less one, so code 5 sits at index 4. SetFieldDef and
  // TypeChanged convert by this rule, so the entries must stay complete and in code order.
  for (int32_t code = 1; code <= 19; ++code) TypeBox->addItem(AnsiToQString(HldColumnNames::ColumnTypeName(code)));
  AddRow(DefinitionPanel, "Datentyp", {TypeBox});

  StringPanel = MakePanel(FContent, "StringPanel");
  SizeEdit = new QLineEdit("30", StringPanel);
  SizeEdit->setObjectName("SizeEdit");
  AddRow(StringPanel, "Größe", {SizeEdit});

  NumericPanel = MakePanel(FContent, "NumericPanel");
  NullBox = new QCheckBox(QString::fromUtf8("Unterscheidung zwischen 0 und leer"), NumericPanel);
  NullBox->setObjectName("NullBox");
  AddCheck(NumericPanel, NullBox);

  FloatPanel = MakePanel(FContent, "FloatPanel");
  PrecisionEdit = new QLineEdit("2", FloatPanel);
  PrecisionEdit->setObjectName("PrecisionEdit");
  AddRow(FloatPanel, "Nachkommastellen", {PrecisionEdit});

  SelectionPanel = MakePanel(FContent, "SelectionPanel");
  SelectionMemo = new QPlainTextEdit(SelectionPanel);
  SelectionMemo->setObjectName("SelectionMemo");
  SelectionMemo->setFixedHeight(110);
  AddRow(SelectionPanel, "Auswahlmöglichkeiten", {SelectionMemo});

  LinkPanel = MakePanel(FContent, "LinkPanel");
  LinkBox = new QComboBox(LinkPanel);
  LinkBox->setObjectName("LinkBox");
  LinkBox->setEditable(true);
  // Without this, Enter would add the typed text to the box as a new entry.
  LinkBox->setInsertPolicy(QComboBox::NoInsert);
  LinkButton = new QToolButton(LinkPanel);
  LinkButton->setObjectName("LinkButton");
  LinkButton->setText("...");
  AddRow(LinkPanel, "Verknüpfte Tabelle", {LinkBox, LinkButton});
  LinkIndexBox = new QCheckBox(QString::fromUtf8("Index über Koppelfeld erstellen"), LinkPanel);
  LinkIndexBox->setObjectName("LinkIndexBox");
  LinkIndexBox->setChecked(true);
  AddCheck(LinkPanel, LinkIndexBox);

  AutoIncPanel = MakePanel(FContent, "AutoIncPanel");
  AutoIncBox = new QComboBox(AutoIncPanel);
  AutoIncBox->setObjectName("AutoIncBox");
  AutoIncBox->setEditable(true);
  AutoIncBox->setInsertPolicy(QComboBox::NoInsert);
  AddRow(AutoIncPanel, "Anzeige in verknüpften Tabellen", {AutoIncBox});
  UniqueBox = new QCheckBox("Eindeutig", AutoIncPanel);
  UniqueBox->setObjectName("UniqueBox");
  AddCheck(AutoIncPanel, UniqueBox);

  CalcPanel = MakePanel(FContent, "CalcPanel");
  CalcEdit = new QLineEdit(CalcPanel);
  CalcEdit->setObjectName("CalcEdit");
  QLabel* calcLabel = AddRow(CalcPanel, "Berechnungsvorschrift", {CalcEdit});
  calcLabel->setToolTip(
      "If an expression is entered here,  the field value will be re-calculated each time the record changes. ");

  for (QWidget* panel :
       {DefinitionPanel, StringPanel, NumericPanel, FloatPanel, SelectionPanel, LinkPanel, AutoIncPanel, CalcPanel})
    layout->addWidget(panel);
  layout->addStretch(1);

  for (QWidget* control : std::initializer_list<QWidget*>{NameEdit, SizeEdit, PrecisionEdit, SelectionMemo, LinkBox,
                                                          LinkButton, AutoIncBox, CalcEdit})
    control->installEventFilter(this);
  // The line edit inside an editable box is a separate object; Store maps it back to its box.
  for (QComboBox* box : {LinkBox, AutoIncBox}) box->lineEdit()->installEventFilter(this);
  // This signal also comes when code changes the index, which is why TypeChanged has to look at
  // FShowing.
  connect(TypeBox, &QComboBox::currentIndexChanged, this, [this](int Item) { TypeChanged(Item); });
  connect(LinkButton, &QToolButton::clicked, this, [this] { Guarded([this] { ChooseLinkedTable(); }); });
  // The clicked signal comes only from a click, not from setChecked, so filling the panels stores
  // nothing through these boxes.
  for (QCheckBox* box : {NullBox, LinkIndexBox, UniqueBox})
    connect(box, &QCheckBox::clicked, this, [this, box] { Store(box); });
}

// Resetting the type box emits its change signal, hence the flag. It ends as false whatever it was
// before, so a caller that goes on filling controls must set it after this call.
void TColumnPropertyEditor::ClearPanels() {
  FShowing = true;
  NameEdit->clear();
  NameEdit->setEnabled(FieldDefs != nullptr && FieldDefs->Count() > 0);
  TypeBox->setCurrentIndex(-1);
  TypeBox->setEnabled(false);
  for (QWidget* panel : {StringPanel, NumericPanel, FloatPanel, SelectionPanel, LinkPanel, AutoIncPanel, CalcPanel})
    panel->hide();
  FShowing = false;
}

void TColumnPropertyEditor::SetFieldDef(TKdbFieldDef* Def) {
  // Dropped before the panels are hidden: hiding the control with the focus makes it lose the
  // focus, and that must not write into the old definition.
  FFieldDef = nullptr;
  ClearPanels();
  if (Def == nullptr) return;
  FFieldDef = Def;
  FShowing = true;
  NameEdit->setEnabled(true);
  NameEdit->setText(AnsiToQString(Def->Name()));
  TypeBox->setEnabled(!FReadOnly);
  const int32_t type = Def->DataTypeKdb();
  // A code outside 1 to 19 has no entry and leaves the box without a selection.
  TypeBox->setCurrentIndex(type >= 1 && type <= 19 ? type - 1 : -1);
  NullBox->setChecked(Def->Nullable());
  switch (type) {
    case dtString:
    case dtWideString:
      StringPanel->show();
      SizeEdit->setText(QString::number(Def->Size()));
      break;
    case dtFloat:
      NumericPanel->show();
      FloatPanel->show();
      PrecisionEdit->setText(QString::number(Def->Precision()));
      break;
    case dtEnum: {
      NumericPanel->show();
      SelectionPanel->show();
      TStringList values;
      // The values are kept as one comma text, where a value with a blank is quoted: rot,"grün
      // blau" becomes two lines in the memo.
      values.SetCommaText(Def->TypeText());
      QStringList lines;
      for (const std::string& value : values.Strings()) lines << AnsiToQString(value);
      SelectionMemo->setPlainText(lines.join('\n'));
      break;
    }
    case dtAutoInc: {
      AutoIncPanel->show();
      AutoIncBox->clear();
      if (FieldDefs != nullptr)
        for (int32_t i = 0; i < FieldDefs->Count(); ++i)
          if (FieldDefs->Items(i)->DataTypeKdb() != dtAutoInc)
            AutoIncBox->addItem(AnsiToQString(FieldDefs->Items(i)->Name()));
      // Set after the entries, because the first entry added to an empty box becomes its current
      // text. Auto-number columns are not offered, so four columns with one of that type give
      // three entries.
      AutoIncBox->setEditText(AnsiToQString(Replaced(Def->TypeText(), ';', ',')));
      UniqueBox->setChecked(Def->IsSpecial());
      break;
    }
    case dtLink:
    case dtRelation:
      LinkPanel->show();
      FillLinkedTables();
      LinkBox->setEditText(AnsiToQString(Def->TypeText()));
      LinkIndexBox->setEnabled(type == dtLink && !FReadOnly);
      // The box states the reverse of the flag: checked means that IsSpecial is false. For a
      // relation it is unchecked and disabled.
      LinkIndexBox->setChecked(type == dtLink && !Def->IsSpecial());
      break;
    case dtInteger:
    case dtSmallInt:
    case dtByte:
    case dtBoolean:
    case dtTime:
    case dtDateTime:
    case dtLargeInt:
    case dtGuid: NumericPanel->show(); break;
    default: break;
  }
  // Every type but the auto-number has the formula row, including those without a panel of their
  // own.
  if (type != dtAutoInc) {
    CalcPanel->show();
    CalcEdit->setText(AnsiToQString(Def->CalcExpression()));
  }
  FShowing = false;
}

void TColumnPropertyEditor::FillLinkedTables() {
  LinkBox->clear();
  // Without a database the list stays empty, but a table name can still be typed.
  if (FDatabase == nullptr) return;
  TStringList names;
  FDatabase->GetTableNames(names);
  for (const std::string& name : names.Strings()) LinkBox->addItem(AnsiToQString(name));
}

// Only keeps the pointer; the table list is read when a link or relation column is next shown.
void TColumnPropertyEditor::SetDatabase(TKdbDatabase* Database) { FDatabase = Database; }

void TColumnPropertyEditor::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  // The search also finds the line edits inside the two editable boxes.
  for (QLineEdit* edit : FContent->findChildren<QLineEdit*>()) edit->setReadOnly(Value);
  SelectionMemo->setReadOnly(Value);
  for (QWidget* control : std::initializer_list<QWidget*>{NullBox, LinkIndexBox, UniqueBox, TypeBox, LinkBox,
                                                          AutoIncBox, LinkButton})
    control->setEnabled(!Value);
  // The loop above enables all the controls alike. Showing the definition again restores what
  // depends on it: no type choice without a definition, and the index box only for a link column.
  SetFieldDef(FFieldDef);
}

bool TColumnPropertyEditor::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is passed on afterwards, as the control itself must still handle losing the focus.
  if (Event->type() == QEvent::FocusOut) Store(Watched);
  return QWidget::eventFilter(Watched, Event);
}

void TColumnPropertyEditor::StoreFocused() {
  QWidget* focused = QApplication::focusWidget();
  // The focus may be on another page or in another window, so only controls among the panels
  // count.
  if (focused != nullptr && FContent->isAncestorOf(focused)) Store(focused);
}

void TColumnPropertyEditor::Store(QObject* Control) {
  if (FFieldDef == nullptr || FShowing || FReadOnly) return;
  if (Control == LinkBox->lineEdit()) Control = LinkBox;
  if (Control == AutoIncBox->lineEdit()) Control = AutoIncBox;
  // After a refusal the whole definition is shown again, which puts the kept value back: a size of
  // 256 is refused and the field returns to 30.
  if (!Guarded([&] { StoreText(Control); })) SetFieldDef(FFieldDef);
}

// Each check throws before the setter is reached, so a refused value leaves the definition as it
// was. Only the name is compared with the stored one; for the other fields Changed means that a
// value was stored, not that it differs.
void TColumnPropertyEditor::StoreText(QObject* Control) {
  TKdbFieldDef& def = *FFieldDef;
  if (Control == NameEdit) {
    const std::string name = QStringToAnsi(NameEdit->text());
    if (name == def.Name()) return;
    // Finding the definition itself is no clash. Without a list the check is skipped.
    if (const TKdbFieldDef* other = FieldDefs ? FieldDefs->Find(name) : nullptr; other && other != &def)
      throw EKdbTableDesigner(Format(Utf8ToAnsi("Die Spalte %s gibt es schon."), {name}));
    def.SetName(name);
  } else if (Control == SizeEdit) {
    const int32_t size = StrToInt(QStringToAnsi(SizeEdit->text()));
    if (size < 1 || size > 255) throw EKdbTableDesigner(std::string("Size must be between 1 and 255."));
    def.SetSize(size);
  } else if (Control == PrecisionEdit) {
    const int32_t precision = StrToInt(QStringToAnsi(PrecisionEdit->text()));
    if (precision < 0 || precision > 9) throw EKdbTableDesigner(std::string("Precision must be between 0 and 9."));
    def.SetPrecision(precision);
  } else if (Control == NullBox) {
    def.SetNullable(NullBox->isChecked());
  } else if (Control == SelectionMemo) {
    TStringList values;
    // Empty lines are dropped, so a line break at the end of the memo adds no empty value.
    for (const QString& line : SelectionMemo->toPlainText().split('\n', Qt::SkipEmptyParts))
      values.Add(QStringToAnsi(line));
    def.SetTypeText(values.GetCommaText());
  } else if (Control == LinkBox || Control == LinkButton) {
    def.SetTypeText(QStringToAnsi(LinkBox->currentText()));
  } else if (Control == LinkIndexBox) {
    if (def.DataTypeKdb() != dtLink) return;
    // The same flag has two meanings by type: for a link column it means no index, for an
    // auto-number column, below, that the value is unique.
    def.SetIsSpecial(!LinkIndexBox->isChecked());
  } else if (Control == AutoIncBox) {
    def.SetTypeText(Replaced(QStringToAnsi(AutoIncBox->currentText()), ',', ';'));
  } else if (Control == UniqueBox) {
    def.SetIsSpecial(UniqueBox->isChecked());
  } else if (Control == CalcEdit) {
    const std::string text = QStringToAnsi(CalcEdit->text());
    // The flag follows the text, so clearing the formula also ends the column's state as a
    // calculated field.
    def.SetInternalCalcField(!text.empty());
    def.SetCalcExpression(text);
  } else {
    return;
  }
  Changed();
}

void TColumnPropertyEditor::TypeChanged(int Item) {
  // While a definition is shown the index changes by code, and -1 stands for no choice; neither is
  // a change of type.
  if (FFieldDef == nullptr || FShowing || Item < 0 || FieldDefs == nullptr) return;
  Guarded([&] {
    TKdbFieldDef* old = FFieldDef;
    // Position and name are taken out before the old definition is deleted below.
    const int32_t position = old->Index();
    const auto type = TKdbDataType(Item + 1);
    const std::string name = old->Name();
    // Names are unique in a list: the new definition takes the name once
    // the old one is gone.
    TKdbFieldDef* def = FieldDefs->AddFieldDef("", type, 0, false);
    def->SetEngineFieldNo(old->EngineFieldNo());
    // A new text column starts at the size the size field offers first.
    if (type == dtString || type == dtWideString) def->SetSize(30);
    if (type == dtAutoInc && OnGetDefaultIndication) {
      std::string text = def->TypeText();
      // The handler gets the new definition's own text and may replace it or leave it.
      OnGetDefaultIndication(this, text);
      def->SetTypeText(text);
    }
    // Cleared before the delete, so that nothing called from here on can reach the freed object.
    FFieldDef = nullptr;
    delete old;
    def->SetName(name);
    // The new definition was added at the end. With four columns and position 1 it stands at 4,
    // moves to 3 when the old one goes, and is put back to 1 here.
    def->SetIndex(position);
    SetFieldDef(def);
    Changed();
  });
}

void TColumnPropertyEditor::ChooseLinkedTable() {
  TFileDialogRequest request;
  request.Filter = u"KestrelDB tables (*.dat)|*.DAT";
  std::string file;
  if (!ExecuteOpenDialog(request, file)) return;
  LinkBox->setEditText(AnsiToQString(ExtractFileNameNoExt(file)));
  // Text set by code causes no loss of focus, so the name is stored explicitly. It is the bare
  // file name: a chosen Kunde.dat gives Kunde.
  Store(LinkButton);
}

void TColumnPropertyEditor::Changed() {
  if (OnChange) OnChange(this);
}
