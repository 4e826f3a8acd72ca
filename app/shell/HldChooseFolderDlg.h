// The folder chooser of the language's ChooseFolder ("Ordner suchen"): a
// tree of the file system's folders, "OK" (1) and "Abbrechen" (2).
#pragma once

#include <QDialog>
#include <string>

class QFileSystemModel;
class QPushButton;
class QTreeView;

class THldChooseFolderDialog : public QDialog {
public:
  explicit THldChooseFolderDialog(QWidget* Parent = nullptr);

  // The folder selected in the tree, in the file system's encoding; empty
  // when none is.
  std::string GetPath() const;
  // Selects Folder in the tree, its parents expanded and it scrolled into
  // view.
  void SetPath(const std::string& Folder);

  QTreeView* FolderTree;
  QFileSystemModel* Folders;
  QPushButton* CancelButton;
  QPushButton* OKButton;
};

// Asks with the dialog (its caption its own), starting at Folder; true on OK with
// Folder the chosen one.
bool ChooseFolderWithDialog(const std::u16string& Title, std::string& Folder);

// Makes the dialog what the file dialog service shows for a folder choice
// (Qt's file dialogs for everything else).  Nothing when a service of
// another kind (a test's) is installed.
void InstallStudioFolderChooser();
