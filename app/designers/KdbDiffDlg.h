// The list of pending structure changes that the table designer shows
// before it creates or restructures a table: one row per change, the
// column's number and what happens to it.  OK carries the changes out.
#pragma once

#include <string>

#include "platform/ui/Forms.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TTableStructureDifferenceDlg : public TForm {
public:
  explicit TTableStructureDifferenceDlg(TComponent* AOwner = nullptr);

  void Clear();
  // Appends a row; Caption and Text in Windows-1252.
  void AddRow(const std::string& Caption, const std::string& Text);
  int32_t RowCount() const;
  // "Caption|Text" of a row, in UTF-8, for tests and logs.
  std::string RowText(int32_t Row) const;

  QTreeWidget* ListView;
  QLabel* InfoLabel;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};
