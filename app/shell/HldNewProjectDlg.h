// "Neues Projekt anlegen": a new database of separate table files or of
// one file, or an existing database chosen by its folder, its ".kdbd" file
// or one of its table files.
#pragma once

#include <QDialog>

#include "app/shell/HldShellRegistry.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

class THldNewProjectDialog : public QDialog {
public:
  explicit THldNewProjectDialog(QWidget* Parent = nullptr);

  THldNewProjectChoice Choice() const;
  void SetChoice(const THldNewProjectChoice& Choice);

  QRadioButton* SeparateFilesButton;
  QRadioButton* OneFileButton;
  QRadioButton* ExistingButton;
  QLineEdit* DatabaseEdit;
  QPushButton* BrowseButton;
  QPushButton* OkButton;

  // OK with an existing database that is not there tells so and stays.
  void accept() override;

private:
  void UpdateEnabling();
  void Browse();
};

// The dialog run modally; true on OK with Choice filled.
bool ExecuteNewProjectDialog(THldNewProjectChoice& Choice);
