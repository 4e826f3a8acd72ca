// Pieces that the project dialogs' source files share.
#pragma once

#include <utility>

class QBoxLayout;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

// "OK" (default, accepts) and "Abbrechen" (rejects) added to Layout.
std::pair<QPushButton*, QPushButton*> AddDialogButtons(QDialog* Dialog, QBoxLayout* Layout);
// An edit that shows a mark for every character.
QLineEdit* NewPasswordEdit(QWidget* Parent);
