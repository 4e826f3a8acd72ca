// The SQL query builder ("SQL Query Builder"): a memo for an SQL statement
// beside the lists of the available tables and of the chosen table's
// fields.  A double click inserts a name at the caret, quoted when it needs
// it.  The builder knows nothing of the data source: its caller hands it
// the functions that list table and field names.
//
// When the memo loses the focus a small marker is painted under the caret,
// so the user still sees where a double click will insert; entering the
// memo again removes it.
#pragma once

#include <QPixmap>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"

class TOdbcConnection;

class QLabel;
class QListWidget;
class QPushButton;

// Fills List with the table names (Windows-1252).
using TSQLTableNamesFunc = std::function<void(std::vector<std::string>& List)>;
// Fills List with the field names of Table.
using TSQLFieldNamesFunc = std::function<void(const std::string& Table, std::vector<std::string>& List)>;
// True when Name must be quoted.
using TSQLNeedsQuotingFunc = std::function<bool(const std::string& Name)>;

// The SQL memo; it paints the caret marker over its text while the marker
// is on.
class TSQLMemo : public QPlainTextEdit {
public:
  explicit TSQLMemo(QWidget* Parent);

  // The marker picture is drawn at Pos (viewport coordinates) until the
  // memo is entered again.
  void ShowMarker(const QPixmap& Picture, QPoint Pos);
  bool MarkerShown() const { return FMarkerShown; }
  QPoint MarkerPos() const { return FMarkerPos; }

  std::function<void()> OnFocusLost;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

private:
  bool FMarkerShown = false;
  QPoint FMarkerPos;
  QPixmap FPicture;
};

class TSQLEditForm : public TForm {
public:
  static constexpr int32_t HelpContext = 27271;

  explicit TSQLEditForm(TComponent* AOwner = nullptr);

  // What the builder works with; set before the form is shown.
  void Setup(const std::string& FirstTable, const std::string& QuoteString, TSQLTableNamesFunc TableNames,
             TSQLFieldNamesFunc FieldNames, TSQLNeedsQuotingFunc NeedsQuoting);

  std::string SQL() const;
  void SetSQL(const std::string& Text);

  // Inserts Text at the caret, a blank in front unless the character
  // before the caret is a blank or "(" or Text begins with a blank.
  void InsertText(const std::string& Text);
  // The double clicks on the two lists.
  void TableListDblClick();
  void FieldListDblClick();
  // Fills the field list with the fields of the chosen table, "*" first.
  void LoadFields();

  // True when Name needs quoting by the builder's rule: anything but
  // digits, upper-case letters A to Z and "_", or an empty name.
  static bool DefaultNeedsQuoting(const std::string& Name);

  // Runs the form modally; tests put a scripted run in its place.
  using TModalRunner = std::function<TModalResult(TSQLEditForm& Form)>;
  static TModalRunner& ModalRunner();

  TSQLMemo* SQLMemo;
  QListWidget* TableList;
  QListWidget* FieldList;
  QLabel* Image1;
  QPushButton* OKButton;
  QPushButton* CancelButton;

protected:
  void DoShow() override;

private:
  void FillTableList();
  std::string Quoted(const std::string& Name) const;
  void DrawCaretMarker();

  std::string FFirstTable;
  std::string FQuoteString;
  TSQLTableNamesFunc FTableNames;
  TSQLFieldNamesFunc FFieldNames;
  TSQLNeedsQuotingFunc FNeedsQuoting;
  int32_t FLineHeight = 0;
  bool FShownOnce = false;
};

// Edits SQL in the builder; true on OK, with SQL holding the memo's text.
// FirstTable is selected first when the list holds it; a QuoteString that
// is empty or a blank inserts every name bare.
bool EditSQL(std::string& SQL, const std::string& FirstTable, const std::string& QuoteString,
             TSQLTableNamesFunc TableNames, TSQLFieldNamesFunc FieldNames,
             TSQLNeedsQuotingFunc NeedsQuoting = nullptr);

// The table-name and field-name functions of the builder over an open ODBC
// connection (tables and views; a table's columns in their order).
void OdbcNameFunctions(TOdbcConnection& Connection, TSQLTableNamesFunc& Tables, TSQLFieldNamesFunc& Fields);
