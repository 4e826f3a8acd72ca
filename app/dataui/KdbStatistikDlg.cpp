// The table statistics window; see KdbStatistikDlg.h.
#include "app/dataui/KdbStatistikDlg.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "platform/ui/UiStrings.h"

TKdbTableStatistikFrm::TKdbTableStatistikFrm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Statistik");
  auto* grid = new QGridLayout;
  // The two arrays run in parallel: entry n of captions names the label stored through entry n of
  // values. Both hold seven entries, the bound of the loop below, so a new figure needs an entry
  // in each and a higher bound.
  QLabel** values[] = {&PathInfo,        &NameInfo,     &FieldsInfo,   &RecordSizeInfo,
                       &RecordCountInfo, &FileSizeInfo, &TableSizeInfo};
  const char* captions[] = {"Pfad",       "Name",           "Felder", "Satzgröße (Bytes)",
                            "Datensätze", "Dateigröße (KB)", "Tabellengröße (KB)"};
  for (int row = 0; row < 7; ++row) {
    grid->addWidget(new QLabel(QString::fromUtf8(captions[row]), this), row, 0);
    *values[row] = new QLabel(this);
    (*values[row])->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(*values[row], row, 1);
  }
  grid->setColumnStretch(1, 1);
  OkButton = new QPushButton(QStringLiteral("Ok"), this);
  OkButton->setDefault(true);
  // The button is sender and context at once, so the connection ends with it.
  QObject::connect(OkButton, &QPushButton::clicked, OkButton, [this] { SetModalResult(mrOk); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch();
  layout->addLayout(buttons);
  SetBounds(Left(), Top(), 420, 250);
}

void TKdbTableStatistikFrm::SetTable(KdbDataSet::TKdbTable& Table) {
  TKdbTableStatistics statistics;
  const TKdbResult relation = KdbGetCursorRelation(Table.Cursor());
  // A negative relation is already an error code. It is passed on as the result and the statistics
  // call is skipped, so the one check below covers both steps.
  const TKdbResult result =
      relation < 0 ? relation : KdbGetTableStatistics(TKdbRelationHandle(relation), &statistics);
  // Raised before the first label is written: after a failed read the window still shows the
  // figures of the table set before.
  if (result < 0) KdbDataSet::RaiseEngineError(Table.SessionHandle(), "Retrieving table statistics", result);
  NameInfo->setText(AnsiToQString(Table.GetBaseName()));
  PathInfo->setText(AnsiToQString(Table.GetFileName()));
  FieldsInfo->setNum(statistics.ColumnCount());
  RecordSizeInfo->setNum(statistics.RecordLength());
  RecordCountInfo->setNum(statistics.RecordCount());
  FileSizeInfo->setNum(statistics.DataFileKB());
  TableSizeInfo->setNum(statistics.TableKB());
}

namespace {
// Whoever frees every window (a test's clean-up) may free this one too:
// the guarded pointer then makes the next call create it again.
QPointer<TKdbTableStatistikFrm>& StatistikInstance() {
  static QPointer<TKdbTableStatistikFrm> form;
  return form;
}
}  // namespace

TKdbTableStatistikFrm& TableStatistikForm() {
  if (StatistikInstance().isNull()) {
    StatistikInstance() = new TKdbTableStatistikFrm(nullptr);
    // A window must go before the application does.
    qRemovePostRoutine(ResetTableStatistikForm);
    // Together with the removal above this keeps the routine registered once, even when the window
    // was freed elsewhere and is now made a second time.
    qAddPostRoutine(ResetTableStatistikForm);
  }
  return *StatistikInstance();
}

void ResetTableStatistikForm() {
  qRemovePostRoutine(ResetTableStatistikForm);
  // The guarded pointer turns null as the window goes, so it needs no reset here. Without a window
  // data() is null and the delete does nothing.
  delete StatistikInstance().data();
}
