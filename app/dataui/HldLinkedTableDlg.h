// The choice of a linked table ("Verknüpfungen"): the tables linked to a
// table through link or relation columns, in either direction, and through
// the database's static table links, for the data window's linked records.
//
// An entry reads "TABLE (über HOLDER.COLUMN)" for a link through a column
// (HOLDER is the table that holds the column) and "TABLE" for a static
// link.  Each entry keeps its table, holder and column beside its text, so
// names with blanks answer as they are.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace KdbDataSet {
class TKdbDatabase;
class TKdbTable;
}  // namespace KdbDataSet

class THldLinkedTableDialog : public QDialog {
public:
  explicit THldLinkedTableDialog(QWidget* Parent = nullptr);

  // Each clears the list, which fills again on the next Count or showing.
  void SetDatabase(KdbDataSet::TKdbDatabase* Database);
  void SetTable(KdbDataSet::TKdbTable* Table);
  // Only tables that point to the table through link columns: no relation
  // columns, none of the table's own columns, no static links.
  bool LinksOnly = false;

  // The number of entries, filling the list first when needed.  The caller
  // shows the dialog only when it is above 0.
  int32_t Count();
  // The selected entry's table without folder; empty without a selection.
  std::string GetSelectedTable() const;
  // The selected entry's column when it lies in the other table, else empty.
  std::string GetLinkColumnOfOther() const;
  // The selected entry's column when it lies in the dialog's table, else
  // empty.
  std::string GetLinkColumnOfTable() const;

  QListWidget* TableListBox;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  struct TEntry {
    std::string Text;
    std::string Table;
    // The table holding the link column and the column; empty for a
    // static link.
    std::string Holder;
    std::string Column;
  };
  void Fill();
  void CollectLinksToTable(std::vector<TEntry>& Entries) const;
  void CollectOwnLinks(std::vector<TEntry>& Entries) const;
  void CollectStaticLinks(std::vector<TEntry>& Entries) const;
  const TEntry* Selected() const;

  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  KdbDataSet::TKdbTable* FTable = nullptr;
  bool FFilled = false;
  std::vector<TEntry> FEntries;
};
