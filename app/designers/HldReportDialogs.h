// The report designer's dialogs and settings: the settings the designer
// reads at start-up, the editor settings ("Berichteditor-Einstellungen") and
// the report options ("Bericht-Eigenschaften") with the selection condition
// and the sort order.  Every dialog runs through ReportDialogRunner, which
// tests replace to answer it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/report/designer/RpDesignerDialogs.h"
#include "platform/report/designer/RpDesignerSettings.h"

class QCheckBox;
class THldMemo;
class QLabel;
class QRadioButton;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TKdbEasyModule;
namespace KdbDataSet {
class TKdbTable;
}

// --- Editor settings ---

// "Berichteditor-Einstellungen": grid size, showing and snapping to the
// grid, and the units of the rulers and the inspector.
class THldReportEditorSettingsDialog : public QDialog {
public:
  explicit THldReportEditorSettingsDialog(QWidget* Parent = nullptr);

  // Presets the choices; a grid size other than 4 or 18 shows as 8, an
  // unknown unit as pixels.
  void SetSettings(const TRpDesignerSettings& Settings);
  // Writes grid size, grid, snapping and units into Settings; the other
  // settings stay.
  void GetSettings(TRpDesignerSettings& Settings) const;

  QRadioButton* Grid4Btn;
  QRadioButton* Grid8Btn;
  QRadioButton* Grid18Btn;
  QCheckBox* ShowGridCheckBox;
  QCheckBox* SnapToGridCheckBox;
  QRadioButton* PixelsBtn;
  QRadioButton* MillimetresBtn;
  QRadioButton* InchesBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows Settings; on OK writes the choices back and returns true (the
// caller gives them to the designer and refreshes selection and inspector).
bool ExecuteReportEditorSettings(TRpDesignerSettings& Settings);

// The report platform's registry key and the key of TcvReportDesigner's
// settings below it.
extern const char* const ReportDesignerRegistryKey;
extern const char* const ReportDesignerSettingsKey;

// Writes the designer's fixed settings (Booleans as 0 and 1) under
// ReportDesignerSettingsKey; called when the program starts.  False when
// the registry cannot be written (nothing is raised then).
bool RegisterReportDesignerSettings();

// Runs a dialog modally; true on OK.  Tests set their own to fill and
// answer the dialog.
using THldReportDialogRunner = std::function<bool(QDialog& Dialog)>;
THldReportDialogRunner& ReportDialogRunner();

// --- Rich text ---

// "Formatierter Text": the RTF of a report's rich-text view in the forms'
// memo with formatting on, its own pop-up menu (bold, font, bullets, ...)
// included.
class THldReportRichTextDialog : public QDialog {
public:
  explicit THldReportRichTextDialog(QWidget* Parent = nullptr);

  THldMemo* Memo() const { return FMemo; }
  void SetRtf(const std::string& Rtf);
  // The text as RTF; "" for an empty text.
  std::string Rtf() const;

private:
  THldMemo* FMemo = nullptr;
};

// Shows Rtf; on OK writes the edited RTF back and returns true.
bool ExecuteReportRichText(std::string& Rtf);

// The report designer's dialogs as a report window has them: the rich-text
// editor is the memo above, every other dialog the service that was in
// use.  While it lives it is the service in use (unless another replaced
// it meanwhile).
class THldReportDesignerDialogs : public IRpDesignerDialogs {
public:
  THldReportDesignerDialogs();
  ~THldReportDesignerDialogs() override;
  THldReportDesignerDialogs(const THldReportDesignerDialogs&) = delete;
  THldReportDesignerDialogs& operator=(const THldReportDesignerDialogs&) = delete;

  bool PageOptions(TRpPageOptions& Options) override { return Base().PageOptions(Options); }
  bool Format(TRpFormatChoice& Choice) override { return Base().Format(Choice); }
  bool EditMemo(std::string& Text) override { return Base().EditMemo(Text); }
  bool ChooseDataSet(const std::vector<std::string>& Names, std::string& Choice) override {
    return Base().ChooseDataSet(Names, Choice);
  }
  bool GroupCondition(std::string& Condition) override { return Base().GroupCondition(Condition); }
  bool BandType(int32_t& Type) override { return Base().BandType(Type); }
  bool EditRichText(std::string& Rtf) override { return ExecuteReportRichText(Rtf); }

private:
  IRpDesignerDialogs& Base() const { return *FBase; }

  // The service in use before (the Qt dialogs when none was installed),
  // and what SetRpDesignerDialogs gave back to restore.
  IRpDesignerDialogs* FBase;
  IRpDesignerDialogs* FReplaced;
};

// --- Report options ---

struct THldReportOptionItem {
  std::string Caption, Note;
};

// The sort orders a report offers: "" (keep the order), "Markierung", then
// each index of PrimaryTable (none without one) with its field list.
std::vector<THldReportOptionItem> ReportOptionItems(KdbDataSet::TKdbTable* PrimaryTable);

class THldReportOptionsDialog : public QDialog {
public:
  explicit THldReportOptionsDialog(QWidget* Parent = nullptr);

  void SetItems(const std::vector<THldReportOptionItem>& Items);
  // Selects the item whose caption equals Value ignoring case; none when
  // no caption does.
  void SetSortOrder(const std::string& Value);
  // The selected item's caption; empty when none is selected.
  std::string SortOrder() const;
  void SetSelection(const std::string& Value);
  std::string Selection() const;

  QLabel* SelectionLabel;
  QPlainTextEdit* SelectionMemo;
  QLabel* SortOrderLabel;
  QTreeWidget* SortOrderList;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows Selection and SortOrder with the orders of PrimaryTable; on OK
// writes both back and returns true (the caller marks the report modified).
bool ExecuteReportOptions(std::string& Selection, std::string& SortOrder, KdbDataSet::TKdbTable* PrimaryTable);

// --- Expression ---

// "Ausdruck": the text of a report text or a group condition, in which
// bracketed parts are evaluated; "Assistent" puts a formula of the formula
// assistant in brackets at the caret.
class THldReportExpressionDialog : public QDialog {
public:
  explicit THldReportExpressionDialog(QWidget* Parent = nullptr);

  void SetText(const std::string& Value);
  std::string Text() const;
  // Runs the formula assistant on the selected text (without brackets).
  void RunAssistant();

  // What the assistant works on; not owned.
  KdbDataSet::TKdbTable* Table = nullptr;
  TKdbEasyModule* Module = nullptr;

  QLabel* TextLabel;
  QLabel* FormatLabel;
  QPlainTextEdit* Memo;
  QPushButton* CancelBtn;
  QPushButton* OKBtn;
  QPushButton* AssistantBtn;
};

// Shows Text; on OK writes the user's text back and returns true.
bool ExecuteReportExpression(std::string& Text, KdbDataSet::TKdbTable* Table, TKdbEasyModule* Module);
