/*
 * Builds the designer's modal Qt dialogs and hands out the service through which they are reached.
 * Each dialog method creates a dialog on the stack, presets its controls from the argument, runs
 * it through one shared helper and copies the controls back only after OK. Texts cross the border
 * as Windows-1252 and are converted to QString and back, while the captions and name tables in the
 * code are UTF-8. One pointer selects between the built-in dialogs and an installed replacement,
 * and the name functions at the end read the same tables as the lists.
 */
#include "platform/report/designer/RpDesignerDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/report/ReportModel.h"
#include "platform/ui/UiStrings.h"

namespace {

// Indexed by band type, so the order is fixed: entry 13 is "ÜberlagerterBereich" and entry 22 is
// "Kein".
const char* const kBandTypeNames[] = {
    "Report Titel (Prolog)", "ReportZusammenfassung (Epilog)", "Seitenkopf", "Seitenfuss", "KopfbereichHauptdaten",
    "Hauptdaten", "FussbereichHauptdaten", "KopfbereichDetaildaten", "Detaildaten", "FussbereichDetaildaten",
    "KopfbereichUnterdetaildaten", "Unterdetaildaten", "FussbereichUnterdetaildaten", "ÜberlagerterBereich",
    "Spaltenkopf", "Spaltenfuss", "Gruppenkopf", "Gruppenfuss", "KopfbereichKreuzdaten", "Kreuzdaten",
    "FussbereichKreuzdaten", "Unterformular", "Kein"};
// Stops one short of the table's end: type 22, "Kein", has a name but cannot be picked in the
// dialog.
constexpr int32_t kLastDialogBandType = 21;

// The position is the format kind: the list row chosen in Format is stored directly as
// Choice.Kind.
const char* const kFormatKinds[] = {"Standard", "Zahl", "Datum/Zeit", "Logisch"};

QString Q(const char* Utf8) { return QString::fromUtf8(Utf8); }

// A dialog with OK and "Abbrechen" below Body; true after OK.
bool RunDialog(QDialog& Dialog, QLayout* Body, const char* Caption) {
  Dialog.setWindowTitle(Q(Caption));
  auto* layout = new QVBoxLayout(&Dialog);
  // Adding Body to the dialog's layout makes the dialog the parent of its widgets, which the
  // callers create without one. They are destroyed with the caller's dialog, so their values can
  // still be read after exec returns.
  layout->addLayout(Body);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(Q("Abbrechen"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  layout->addWidget(buttons);
  return Dialog.exec() == QDialog::Accepted;
}

QSpinBox* NumberBox(int32_t Value, int32_t Max = 100000) {
  auto* box = new QSpinBox;
  // The range must precede the value, since a spin box limits what it is given: with Max 99 a
  // preset of 120 shows 99.
  box->setRange(0, Max);
  box->setValue(Value);
  return box;
}

QString UnitName(int32_t Units) { return Units == 1 ? Q("mm") : Units == 2 ? Q("Zoll") : Q("Pixel"); }

class TQtDesignerDialogs final : public IRpDesignerDialogs {
public:
  bool PageOptions(TRpPageOptions& O) override {
    QDialog dialog;
    auto* form = new QFormLayout;
    auto* paper = new QComboBox;
    for (const std::string& name : O.PaperNames) paper->addItem(AnsiToQString(name));
    // An index of -1 leaves the combo box without a choice, and currentIndex gives -1 back after
    // OK unless the user picks a paper.
    paper->setCurrentIndex(O.PaperIndex);
    auto* width = NumberBox(O.PaperWidth), *height = NumberBox(O.PaperHeight);
    auto* orientation = new QComboBox;
    orientation->addItems({Q("Hochformat"), Q("Querformat")});
    orientation->setCurrentIndex(O.Landscape ? 1 : 0);
    auto* left = NumberBox(O.MarginLeft), *top = NumberBox(O.MarginTop);
    auto* right = NumberBox(O.MarginRight), *bottom = NumberBox(O.MarginBottom);
    auto* useMargins = new QCheckBox(Q("Seitenränder verwenden"));
    useMargins->setChecked(O.UseMargins);
    auto* columns = NumberBox(O.Columns, 99), *gap = NumberBox(O.ColumnGap);
    // The unit only labels the margin and gap rows; no number is converted here. Paper width and
    // height are labelled in millimetres whatever the unit.
    const QString unit = " (" + UnitName(O.Units) + ")";
    form->addRow(Q("Papierformat"), paper);
    form->addRow(Q("Breite (mm)"), width);
    form->addRow(Q("Höhe (mm)"), height);
    form->addRow(Q("Ausrichtung"), orientation);
    form->addRow(Q("Links") + unit, left);
    form->addRow(Q("Oben") + unit, top);
    form->addRow(Q("Rechts") + unit, right);
    form->addRow(Q("Unten") + unit, bottom);
    form->addRow(useMargins);
    form->addRow(Q("Spalten"), columns);
    form->addRow(Q("Spaltenabstand") + unit, gap);
    if (!RunDialog(dialog, form, "Seiteneinstellungen")) return false;
    O.PaperIndex = paper->currentIndex();
    O.PaperWidth = width->value();
    O.PaperHeight = height->value();
    O.Landscape = orientation->currentIndex() == 1;
    O.MarginLeft = left->value();
    O.MarginTop = top->value();
    O.MarginRight = right->value();
    O.MarginBottom = bottom->value();
    O.UseMargins = useMargins->isChecked();
    // The box accepts 0, which is stored as one column.
    O.Columns = std::max(1, columns->value());
    O.ColumnGap = gap->value();
    return true;
  }

  bool Format(TRpFormatChoice& Choice) override {
    QDialog dialog;
    auto* form = new QFormLayout;
    auto* kinds = new QListWidget;
    for (const char* kind : kFormatKinds) kinds->addItem(Q(kind));
    // Keeps a row selected for a kind outside the table; a kind of 7 selects row 3, "Logisch".
    kinds->setCurrentRow(std::clamp(Choice.Kind, 0, 3));
    auto* text = new QLineEdit(AnsiToQString(Choice.Text));
    auto enable = [&] { text->setEnabled(RpFormatEditEnabled(kinds->currentRow())); };
    QObject::connect(kinds, &QListWidget::currentRowChanged, &dialog, enable);
    // The preset row was set before the signal was connected, so the edit's first state has to be
    // set by hand.
    enable();
    form->addRow(Q("Art"), kinds);
    form->addRow(Q("Format"), text);
    if (!RunDialog(dialog, form, "Formatierung")) return false;
    Choice.Kind = kinds->currentRow();
    // The text is returned even if its edit is disabled; this flag lets the caller decide whether
    // to keep it.
    Choice.EditEnabled = text->isEnabled();
    Choice.Text = QStringToAnsi(text->text());
    return true;
  }

  bool EditMemo(std::string& Text) override { return EditText(Text, "Text bearbeiten"); }

  bool ChooseDataSet(const std::vector<std::string>& Names, std::string& Choice) override {
    QDialog dialog;
    auto* body = new QVBoxLayout;
    auto* list = new QListWidget;
    for (const std::string& name : Names) list->addItem(AnsiToQString(name));
    list->addItem(Q("(keine)"));
    // "(keine)" sits right after the names, at row 3 for three names, and stays selected unless
    // Choice matches one. With duplicate names the last match is selected.
    list->setCurrentRow(static_cast<int>(Names.size()));
    for (size_t i = 0; i < Names.size(); ++i)
      if (Names[i] == Choice) list->setCurrentRow(static_cast<int>(i));
    body->addWidget(list);
    if (!RunDialog(dialog, body, "Datenquelle")) return false;
    const int row = list->currentRow();
    // The "(keine)" row, or no row at all, falls outside Names and yields an empty choice.
    Choice = row >= 0 && row < static_cast<int>(Names.size()) ? Names[row] : std::string();
    return true;
  }

  bool GroupCondition(std::string& Condition) override {
    QDialog dialog;
    auto* body = new QVBoxLayout;
    auto* edit = new QLineEdit(AnsiToQString(Condition));
    body->addWidget(edit);
    if (!RunDialog(dialog, body, "Gruppierungsbedingung")) return false;
    Condition = QStringToAnsi(edit->text());
    return true;
  }

  bool BandType(int32_t& Type) override {
    QDialog dialog;
    auto* body = new QVBoxLayout;
    auto* list = new QListWidget;
    for (int32_t t = 0; t <= kLastDialogBandType; ++t) list->addItem(Q(kBandTypeNames[t]));
    list->setCurrentRow(std::clamp(Type, 0, kLastDialogBandType));
    body->addWidget(list);
    if (!RunDialog(dialog, body, "Band einfügen")) return false;
    Type = list->currentRow();
    return Type >= 0;
  }

  // The layers above put their memo editor here; this one edits the RTF
  // as text.
  bool EditRichText(std::string& Rtf) override { return EditText(Rtf, "Formatierter Text"); }

private:
  // Serves both memo text and RTF; the plain-text edit shows RTF as its source, control words
  // included.
  static bool EditText(std::string& Text, const char* Caption) {
    QDialog dialog;
    auto* body = new QVBoxLayout;
    auto* memo = new QPlainTextEdit(AnsiToQString(Text));
    body->addWidget(memo);
    if (!RunDialog(dialog, body, Caption)) return false;
    Text = QStringToAnsi(memo->toPlainText());
    return true;
  }
};

TQtDesignerDialogs QtDialogs;
IRpDesignerDialogs* Installed = nullptr;

}  // namespace

// Looked up on each call, so a newly installed service takes effect with the next call.
IRpDesignerDialogs& RpDesignerDialogs() { return Installed ? *Installed : QtDialogs; }

// Returns null if the Qt dialogs were in use, so passing the result back in restores the former
// state either way. Service must live as long as it is installed.
IRpDesignerDialogs* SetRpDesignerDialogs(IRpDesignerDialogs* Service) {
  IRpDesignerDialogs* old = Installed;
  Installed = Service;
  return old;
}

std::string RpBandTypeName(int32_t Type) {
  if (Type < 0 || Type > 22) return "Unbekannt";
  // Converted because the table is UTF-8: the "Ü" of type 13 takes two bytes there and one in
  // Windows-1252.
  return Utf8ToAnsi(kBandTypeNames[Type]);
}

bool RpFormatEditEnabled(int32_t Kind) { return Kind >= dfNumber && Kind <= dfBoolean; }

// Returned without conversion, which works because these names are pure ASCII; a name with an
// umlaut would need Utf8ToAnsi as above.
std::string RpFormatKindName(int32_t Kind) { return Kind >= 0 && Kind <= 3 ? kFormatKinds[Kind] : ""; }
