/*
 * Holds the fixed table of a data window's commands and turns it into actions.
 * CreateDataWindowActions goes through the table once, makes an action in the given list for each
 * row, copies name, caption, id, shortcuts and visibility into it and hooks its QAction to the
 * window. DataWindowActionDefinitions gives read-only access to the same rows, so that the row at
 * an index and the action at that index of a freshly returned vector belong together.
 */
#include "app/datawindows/DataWindowActions.h"

#include <QWidget>

#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"

namespace {

// The function keys are written as an offset from VK_F1, whose codes run on without a gap: VK_F1 +
// 2 is F3 and VK_F1 + 6 is F7, so scCtrl with the latter is Ctrl+F7. VK_PRIOR and VK_NEXT are Page
// Up and Page Down. Names, shortcuts and ids must stay unique, since a search by Tag can give just
// one action for an id. Id 0 is the exception: several rows have it, so a search for 0 does not
// single out a command.
const THldActionDefinition Definitions[] = {
    {"ActEditUndo", "&Rückgängig", 24321, {0, 0}, true, true},
    {"ActEditCut", "Ausschneiden", 24322, {0, 0}, true, true},
    {"ActEditCopy", "&Kopieren", 24323, {0, 0}, true, true},
    {"ActEditPaste", "&Einfügen", 24324, {scCtrl | TShortCut('V'), scShift | TShortCut(VK_INSERT)}, true, true},
    {"ActEditDelete", "&Löschen", 24326, {0, 0}, true, true},
    {"ActEditCopyFieldData", "&Feldinhalte kopieren...", 10515, {0, 0}, true, true},
    {"ActEditAppendRecords", "&Neue Datensätze eingeben", 10510, {scCtrl | TShortCut('N'), 0}, true, true},
    {"ActEditCloneRecord", "&Datensatz duplizieren", 10513, {scCtrl | TShortCut('D'), 0}, true, true},
    {"ActEditEditRecords", "Datensätze &ändern", 10511, {scCtrl | TShortCut('E'), scCtrl | TShortCut(VK_OEM_7)}, true, true},
    {"ActEditDeleteRecord", "Datensatz l&öschen", 10512, {0, 0}, true, true},
    {"ActEditDeleteMarkedRecords", "&Markierte Datensätze löschen", 10514, {0, 0}, true, true},
    {"ActEditAppendLinkedRecords", "Neue &verknüpfte Datensätze eingeben...", 10557, {0, 0}, true, true},
    {"ActEditAddLinkedRecords", "K&opplung...", 10555, {TShortCut(VK_F1 + 3), 0}, true, true},
    {"ActSearchByCondition", "Mit &Bedingung...", 10522, {scCtrl | TShortCut('F'), 0}, true, true},
    {"ActSearchByKeyword", "Nach &Stichwörtern...", 10533, {scCtrl | TShortCut(VK_F1 + 2), 0}, true, true},
    {"ActSearchReplace", "Suchen && &Ersetzen...", 10532, {scCtrl | TShortCut('R'), 0}, true, true},
    {"ActSearchFindNext", "&Weitersuchen", 10523, {TShortCut(VK_F1 + 2), 0}, true, true},
    {"ActSearchFirst", "&Anfang der Tabelle", 10524, {0, 0}, true, true},
    {"ActSearchPrevious", "&Vorheriger Datensatz", 10525, {scCtrl | TShortCut(VK_PRIOR), 0}, true, true},
    {"ActSearchNext", "&Nächster Datensatz", 10526, {scCtrl | TShortCut(VK_NEXT), 0}, true, true},
    {"ActSearchLast", "&Ende der Tabelle", 10527, {0, 0}, true, true},
    {"ActSearchRecordNo", "&Satznummer...", 10528, {0, 0}, true, true},
    {"ActSearchRecordId", "A&uto-Nummer...", 0, {0, 0}, true, true},
    {"ActSearchPrevMarker", "V&orherige Markierung", 10530, {scShift | TShortCut(VK_F1 + 4), 0}, true, true},
    {"ActSearchNextMarker", "N&ächste Markierung", 10529, {TShortCut(VK_F1 + 4), 0}, true, true},
    {"ActSearchMarkDuplicates", "&Doppelte Einträge markieren", 10531, {0, 0}, true, true},
    {"ActSearchSwitchMark", "Markierung &umschalten", 10516, {TShortCut(VK_F1 + 7), 0}, true, true},
    {"ActSearchRemoveMarks", "&Alle Markierungen entfernen", 10517, {scShift | TShortCut(VK_F1 + 7), 0}, true, true},
    {"ActViewForm", "&Formularansicht", 10541, {TShortCut(VK_F1 + 6), 0}, true, true},
    {"ActViewSortorder", "&Sortierung...", 10520, {scShift | TShortCut(VK_F1 + 6), 0}, true, true},
    {"ActViewMarkedOnly", "Nur &markierte Datensätze", 10540, {scCtrl | TShortCut(VK_F1 + 6), 0}, true, true},
    {"ActViewAllRecords", "&Alle Datensätze", 10549, {scAlt | TShortCut(VK_F1 + 6), 0}, true, true},
    {"ActViewLinkedRecords", "&Verknüpfte Datensätze...", 10556, {0, 0}, true, true},
    {"ActViewFirstPage", "&Erste Seite", 10545, {0, 0}, true, true},
    {"ActViewPrevPage", "&Vorherige Seite", 10547, {scAlt | TShortCut(VK_PRIOR), 0}, true, true},
    {"ActViewNextPage", "&Nächste Seite", 10546, {scAlt | TShortCut(VK_NEXT), 0}, true, true},
    {"ActViewLastPage", "&Letzte Seite", 10581, {0, 0}, true, true},
    {"ActRunDial", "&Wählen...", 10554, {scCtrl | TShortCut('W'), 0}, true, true},
    {"ActRunMacro", "&Makro...", 10436, {scCtrl | TShortCut('O'), 0}, true, true},
    {"ActRunStopMacro", "Makro &abbrechen", 10441, {scCtrl | TShortCut('U'), 0}, true, true},
    {"ActEditUndoRecord", "R&ückgängig: Datensatz", 10570, {TShortCut(VK_ESCAPE), 0}, true, true},
    {"ActSearchSortMarkedRecords", "Ma&rkierte Datensätze sortieren...", 10518, {0, 0}, false, false},
    {"ActFileImportDataSets", "Datensätze &importieren...", 10502, {0, 0}, true, true},
    {"ActFileExportDataSets", "Datensätze &exportieren...", 10503, {0, 0}, true, true},
    {"ActFileSetupPrinter", "Drucker einrichten...", 12008, {0, 0}, true, true},
    {"ActFileSettings", "Einstellungen...", 12009, {0, 0}, true, true},
    {"ActFileExit", "Beenden", 12002, {scAlt | TShortCut(VK_F1 + 3), 0}, true, true},
    {"ActPrintFonts", "Schriftart...", 12015, {0, 0}, false, true},
    {"ActPrintJobList", "<Jobliste>", 10558, {0, 0}, true, true},
    {"ActViewStatistics", "S&tatistik...", 10551, {0, 0}, true, true},
    {"ActViewLinks", "&Verknüpfungen...", 12006, {0, 0}, true, true},
    {"ActViewNetMonitor", "&Netzmonitor...", 10553, {0, 0}, true, true},
    {"ActHelpContent", "Inhalt", 12013, {0, 0}, true, true},
    {"ActHelpUsage", "Hilfe verwenden", 12010, {0, 0}, true, true},
    {"ActHelpInfo", "Info...", 12011, {0, 0}, true, true},
    // Side by side: the free id that the window menu is also found by.
    {"ActWindowTileHorizontal", "Nebeneinander", 24363, {0, 0}, true, true},
    {"ActWindowCascade", "Ü&berlappend", 24361, {0, 0}, true, true},
    {"ActWindowArrangeIcons", "Symbole anordnen", 24364, {0, 0}, true, true},
    {"ActWindowCloseAll", "&Alle Schließen", 24365, {0, 0}, true, true},
    {"ActFileTableList", "<Tabellenliste>", 10504, {0, 0}, true, true},
    {"ActSearchIndexList", "<Indexliste>", 10561, {0, 0}, true, true},
    {"ActRunMacroList", "<Makroliste>", 10505, {0, 0}, true, true},
    {"ActViewTableStructure", "&Tabellenstruktur...", 12000, {0, 0}, true, true},
    {"ActEditDesignForm", "ActEditDesignForm", 10426, {0, 0}, false, true},
    {"ActWindowTileVertical", "Übereinander", 24362, {0, 0}, true, true},
    {"ActFileUserSettings", "Anwendereinstellungen", 12001, {0, 0}, false, true},
    {"ActWindowClose", "&Schließen", 11999, {0, 0}, true, true},
    {"ActWindowMinimize", "&Minimieren", 0, {0, 0}, false, true},
    {"ActEditGetCachedValue", "Letzen Wert eintragen", 0, {scCtrl | TShortCut('K'), 0}, true, true},
};

}  // namespace

// The span refers to the static table itself, so it stays valid while the program runs, and its
// length follows the table.
std::span<const THldActionDefinition> DataWindowActionDefinitions() { return Definitions; }

// Each action is created with List as its owner, and the vector holds plain pointers to the same
// objects. A second call with the same List adds a second full set with the same names and ids, so
// call it once per list.
std::vector<TAction*> CreateDataWindowActions(TActionList& List, QWidget* Window) {
  std::vector<TAction*> actions;
  for (const THldActionDefinition& definition : Definitions) {
    auto* action = new TAction(&List);
    action->SetName(definition.Name);
    // The table is UTF-8 while the actions keep their captions in the ANSI code page. Without the
    // conversion an umlaut would arrive as two characters.
    action->SetCaption(Utf8ToAnsi(definition.Caption));
    action->SetTag(definition.CommandId);
    action->SetShortCut(definition.ShortCuts[0]);
    // The secondary shortcuts are a list, so a 0 is left out instead of being entered as a key.
    // ActEditPaste gets Ctrl+V as its main shortcut and Shift+Insert here; ActEditUndo gets no
    // second one.
    if (definition.ShortCuts[1] != 0) action->SetSecondaryShortCuts({definition.ShortCuts[1]});
    action->SetVisible(definition.Visible);
    // Qt reacts to an action's shortcut only once the action belongs to a widget. With a null
    // Window the actions are still made, but their keys work only after they are added to some
    // other widget.
    if (Window != nullptr) Window->addAction(action->QtAction());
    actions.push_back(action);
  }
  return actions;
}
