// dialogview: shows one of the form editor's and the data window's small
// dialogs, filled with a few example entries, for a look at its texts.
// Usage: dialogview NAME, NAME one of palette, enumalias, grid, formats,
// taborder, color, text, linkedtables, index, fieldlist, reporteditor,
// reportoptions, reportexpression, reportrichtext.
#include <QApplication>
#include <QListWidget>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/dataui/HldFieldListDlg.h"
#include "app/dataui/HldIndexDlg.h"
#include "app/dataui/HldLinkedTableDlg.h"
#include "app/designers/HldColorDialog.h"
#include "app/designers/HldElementPalette.h"
#include "app/designers/HldEnumAliasDlg.h"
#include "app/designers/HldFormEditorGridDialog.h"
#include "app/designers/HldReportDialogs.h"
#include "app/designers/HldMaskControlFontDialog.h"
#include "app/designers/HldStringEditorDialog.h"
#include "app/designers/HldTabOrderDialog.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/ExceptionBoundary.h"

namespace {

// Returns null for an unknown name, which main answers with the usage text. The caller owns the
// widget, as no dialog gets a parent here. Mask is passed in because the formats dialog works on
// data that must outlive it.
std::unique_ptr<QWidget> Make(const char* Name, THldMask& Mask) {
  const auto is = [&](const char* N) { return std::strcmp(Name, N) == 0; };
  if (is("palette")) {
    auto palette = std::make_unique<THldElementPalette>(nullptr);
    // The literal is split after \xE4 because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one. The byte is the ANSI code of the umlaut.
    for (const char* caption : {"Rahmen", "Text", "Eingabefeld", "Bild", "Schaltfl\xE4" "che"})
      palette->AddItem(nullptr, caption, -1);
    return palette;
  }
  if (is("enumalias")) {
    auto dialog = std::make_unique<THldEnumAliasDialog>();
    dialog->SetAliases({{"1", "Herr"}, {"2", "Frau"}, {"3", "Firma"}});
    return dialog;
  }
  if (is("grid")) return std::make_unique<THldFormEditorGridDialog>();
  if (is("formats")) {
    Mask.CreateDefaultFormats();
    auto dialog = std::make_unique<THldMaskControlFontDialog>();
    // The dialog receives the address of the formats inside Mask, not a list of its own, so they
    // are created first and Mask has to stay alive as long as the dialog.
    dialog->SetFormats(&Mask.Formats);
    return dialog;
  }
  if (is("taborder")) {
    auto dialog = std::make_unique<THldTabOrderDialog>();
    for (const char* entry : {"Name", "Strasse", "PLZ", "Ort"}) dialog->AddEntry(entry, nullptr);
    dialog->SetItemIndex(1);
    return dialog;
  }
  if (is("color")) {
    auto dialog = std::make_unique<THldColorDialog>();
    dialog->SetCurrentColor(0x0080FF);
    return dialog;
  }
  if (is("text")) {
    auto dialog = std::make_unique<THldStringEditorDialog>();
    dialog->SetLines({"Erste Zeile", "Zweite Zeile"});
    return dialog;
  }
  if (is("linkedtables")) {
    // Without a database the list fills empty once; the examples stay.
    auto dialog = std::make_unique<THldLinkedTableDialog>();
    // Called for its side effect of filling the list; the entries added next would be lost if that
    // first filling came later.
    dialog->Count();
    dialog->TableListBox->addItems({"AUFTRAG", QString::fromUtf8("AUFTRAG (über AUFTRAG.Kunde)"), "LAGER"});
    return dialog;
  }
  if (is("index")) {
    auto dialog = std::make_unique<THldIndexDialog>();
    dialog->setWindowTitle("Sortierung festlegen");
    dialog->ListBoxIndexes->addItems({"NachName", "NachOrt"});
    return dialog;
  }
  if (is("fieldlist")) {
    auto dialog = std::make_unique<THldFieldListDialog>();
    dialog->FieldListBox->addItems({"Id", "Name", "Ort", "Bild"});
    return dialog;
  }
  if (is("reporteditor")) {
    auto dialog = std::make_unique<THldReportEditorSettingsDialog>();
    TRpDesignerSettings settings;
    settings.Units = rpUnitMillimetres;
    dialog->SetSettings(settings);
    return dialog;
  }
  if (is("reportoptions")) {
    auto dialog = std::make_unique<THldReportOptionsDialog>();
    // The examples are appended to whatever items the program itself offers without a table, so
    // the list shows both kinds.
    std::vector<THldReportOptionItem> items = ReportOptionItems(nullptr);
    items.push_back({"NachName", "Name;Nr"});
    items.push_back({"NachOrt", "Ort;PLZ;Name"});
    dialog->SetItems(items);
    dialog->SetSelection("Ort = \"Berlin\"");
    // Written in lower case although the item is "NachOrt", so the example also puts a name that
    // differs in case before the dialog.
    dialog->SetSortOrder("nachort");
    return dialog;
  }
  if (is("reportexpression")) {
    auto dialog = std::make_unique<THldReportExpressionDialog>();
    dialog->SetText("Summe: [Betrag]");
    return dialog;
  }
  if (is("reportrichtext")) {
    auto dialog = std::make_unique<THldReportRichTextDialog>();
    // The doubled backslashes reach the dialog as single ones. The text has bold and italic groups
    // and one paragraph break, enough to show formatted and plain text together.
    dialog->SetRtf("{\\rtf1\\ansi {\\b Auftragsliste} der Kunden\\par {\\i kursiv} und normal}");
    return dialog;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any widget is made and is destroyed after all of them, which its place at
  // the top ensures.
  QApplication app(argc, argv);
  // Qt's own dialogs (the colour dialog) speak German, as in the program.
  InstallQtGermanTranslation();
  // Declared before window, so that it is still there when the formats dialog pointing into it is
  // destroyed.
  THldMask mask;
  // Exactly one argument is accepted; none, several or an unknown name all leave window null and
  // end with exit code 2.
  std::unique_ptr<QWidget> window = argc == 2 ? Make(argv[1], mask) : nullptr;
  if (!window) {
    std::fprintf(stderr,
                 "usage: dialogview palette|enumalias|grid|formats|taborder|color|text|linkedtables|index|fieldlist|\n"
                 "       reporteditor|reportoptions|reportexpression|reportrichtext\n");
    return 2;
  }
  window->move(40, 40);
  // Shown without ShowModal or exec of its own, so a dialog's result is not reported; the exit
  // code is that of the event loop.
  window->show();
  return app.exec();
}
