// The project search: a small window on top from which the designer
// searches the source files of the project's modules, form modules and
// jobs one after another and jumps to each match in a source editor.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "app/shell/HldShellRegistry.h"
#include "platform/ui/editor/SourceSearch.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class THldProject;

class THldProjectSearchDialog : public QDialog, public IHldProjectSearch {
public:
  explicit THldProjectSearchDialog(QWidget* Parent = nullptr);

  // --- IHldProjectSearch ---
  void ShowFor(THldProject* Project) override;
  void ForgetProject() override;

  // The project searched, not owned: the main window hands it over each
  // time it shows the dialog and takes it back when the project goes.
  THldProject* Project = nullptr;
  // The family and its element whose file is loaded.
  int32_t FamilyIndex = 0;
  int32_t ElementIndex = -1;
  // The file loaded; its text is Text().
  std::string FileName;
  // The character position of the last match in the loaded file; -1 when
  // the next search loads the next file.
  int32_t Position = -1;
  TSourceFindOptions Options;
  // The search goes on after the last match.
  bool FindNext = false;
  THldSourceEditorRequest OnOpenEditor;
  // The memo of the file's window when one is open (none is opened).
  THldSourceEditorRequest OnOpenedEditor;

  // Loads the next module, form module or job file the check boxes allow,
  // an open window's text in place of its file; false when there is none.
  // Files that cannot be read are skipped.
  bool NextFile();
  // "Weitersuchen": true when a match was found (also when its editor did
  // not open); "Text nicht gefunden." otherwise.
  bool SearchButtonClick();
  void SearchTextEditChange();
  void CloseButtonClick();
  const std::u16string& Text() const { return FText; }

  QLineEdit* SearchTextEdit;
  QCheckBox* WholeWordsOnlyCheckBox;
  QCheckBox* CaseSensitiveCheckBox;
  QCheckBox* ModulesCheckBox;
  QCheckBox* JobsCheckBox;
  QCheckBox* FromTheBeginningCheckBox;
  QPushButton* CloseButton;
  QPushButton* SearchButton;

private:
  // The editor of FileName shows the match at Position.
  void ShowMatch(size_t Length);

  std::u16string FText;
  bool FPlaced = false;
};

// Registers the dialog as the main window's project search.
void RegisterProjectSearchDialog();
