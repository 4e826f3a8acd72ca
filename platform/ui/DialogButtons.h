// The row of closing buttons that small dialogs share: an OK button (the
// default) and a cancel button at the right, closing the dialog with
// accept and reject.
#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

struct TDialogButtons {
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  QBoxLayout* Row = nullptr;
};

// Makes the two buttons (object names "OKBtn" and "CancelBtn", texts UTF-8)
// on Dialog and the row that holds them; the caller places the row.
TDialogButtons MakeDialogButtons(QDialog* Dialog, const char* OKText, const char* CancelText);
