// The table usage monitor; see KdbTableUsageFrm.h.
#include "app/dataui/KdbTableUsageFrm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "access/KdbTableComponent.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiStrings.h"

namespace {

// The column numbers follow the order of the header labels set in the constructor; the two must
// change together.
constexpr int ColumnSession = 0;
constexpr int ColumnId = 1;
constexpr int ColumnRecord = 2;
constexpr int ColumnLocks = 3;

// The row pictures: 0 another program's session, 1 this program's.
QIcon SessionIcon(int Image) {
  QPixmap picture(16, 16);
  // A new pixmap starts with undefined content, so it is cleared before the circle is drawn.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(60, 60, 60));
  painter.setBrush(Image == 1 ? QColor(40, 160, 60) : QColor(170, 170, 170));
  painter.drawEllipse(QRectF(3, 3, 10, 10));
  return QIcon(picture);
}

// The slots of Info that a walk over Count entries may visit.
int32_t Bounded(int32_t Count, const TKdbLockInfo& Info) {
  const int32_t held = int32_t(std::min(Info.Entries.size(), size_t(TKdbLockInfo::MaxEntries)));
  // Count comes from the lock file and may be anything. With two entries held, 30000 becomes 2 and
  // -1 becomes 0, so the result can serve as a loop bound over Entries without a further check.
  return std::clamp(Count, 0, held);
}

// Any negative lock stands for the write lock on the table and shows as text; zero and above show
// as a number.
QString LockText(int32_t Lock) {
  return Lock < 0 ? QString::fromLatin1(TKdbTableUsageForm::TableLockText) : QString::number(Lock);
}

}  // namespace

TKdbTableUsageForm::TKdbTableUsageForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(Utf8ToAnsi("Überwachung von Tabelle"));
  FTable = std::make_unique<KdbDataSet::TKdbTable>(nullptr);
  Timer = new TTimer(this);
  // Off until SetActive switches it on. The timer's enabled state is also the monitor's only
  // record of being active, see Active().
  Timer->SetEnabled(false);
  Timer->SetInterval(1000);
  Timer->OnTimer = [this](TObject*) { TimerTick(); };

  struct Row {
    const char* Caption;
    const char* Hint;
    // The address of the member, so that the loop below can create the label and store it there.
    QLabel** Value;
  } rows[] = {
      {"Sitzungen", "Anzahl der Sitzungen, die diese Tabelle benutzen.", &SessionsInfo},
      {"Sperren", "Anzahl der Lesesperren auf die Tabelle, bei -1 existiert eine Schreibsperre.", &LocksInfo},
      {"Änderungen", "Anzahl der Änderungen in der Tabelle seit dem Öffnen durch die erste Sitzung.", &UpdatesInfo},
      {"Wartende Sitzungen", "Anzahl der Sitzungen, die darauf warten eine Sperre einzurichten", &WaitingInfo},
      {"Wartende Sitzungen", "Anzahl der Sitzungen, die darauf warten eine Sperre hochzustufen", &UpgradingInfo},
  };
  auto* grid = new QGridLayout;
  int at = 0;
  for (const Row& row : rows) {
    auto* caption = new QLabel(QString::fromUtf8(row.Caption), this);
    *row.Value = new QLabel(QStringLiteral("0"), this);
    caption->setToolTip(QString::fromUtf8(row.Hint));
    (*row.Value)->setToolTip(QString::fromUtf8(row.Hint));
    (*row.Value)->setMinimumWidth(60);
    // Three pairs of caption and value go side by side, each taking two grid columns. The fifth
    // pair has at = 4 and lands in row 1, columns 2 and 3.
    grid->addWidget(caption, at / 3, (at % 3) * 2);
    grid->addWidget(*row.Value, at / 3, (at % 3) * 2 + 1);
    ++at;
  }
  grid->setColumnStretch(5, 1);

  UsageListView = new QTreeWidget(this);
  UsageListView->setToolTip(QStringLiteral("Sitzungen, die die Tabelle verwenden"));
  UsageListView->setRootIsDecorated(false);
  UsageListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  UsageListView->setSelectionMode(QAbstractItemView::SingleSelection);
  UsageListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UsageListView->setHeaderLabels({QStringLiteral("Sitzung"), QStringLiteral("Sitzung Id"),
                                  QString::fromUtf8("Editierte Datensätze"), QStringLiteral("Sperren")});
  // The widths, or the header's text where the font needs more.
  const int widths[] = {230, 100, 110, 110};
  const QFontMetrics metrics(UsageListView->header()->font());
  for (int column = 0; column < 4; ++column)
    UsageListView->setColumnWidth(
        column, std::max(widths[column], metrics.horizontalAdvance(UsageListView->headerItem()->text(column)) + 24));
  for (const int column : {ColumnRecord, ColumnLocks})
    UsageListView->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
  UsageListView->setSortingEnabled(true);
  UsageListView->sortByColumn(ColumnSession, Qt::AscendingOrder);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(UsageListView, 1);
  SetBounds(Left(), Top(), 620, 300);
}

TKdbTableUsageForm::~TKdbTableUsageForm() {
  Destroying();
  // The handler reads through FTable, which is freed once this body ends, so the timer must be
  // stopped before that.
  Timer->SetEnabled(false);
}

void TKdbTableUsageForm::SetTable(KdbDataSet::TKdbTable& Table) {
  // Switched off first, so that no tick reads FTable while it is being pointed at another table.
  // The monitor stays off afterwards; the caller switches it on again.
  SetActive(false);
  FTable->Assign(&Table);
  FTable->SetDatabaseName(Table.DatabaseName());
  std::string folder, name;
  SplitFilePath(Table.TableName(), folder, name);
  // Cuts at the last dot only: "Kunde.dat" becomes "Kunde", "a.b.dat" becomes "a.b", and a name
  // without a dot stays whole.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  SetCaption(Utf8ToAnsi("Überwachung von Tabelle ") + name);
}

bool TKdbTableUsageForm::Active() const { return Timer->Enabled(); }

void TKdbTableUsageForm::SetActive(bool On) {
  if (Timer->Enabled() == On) return;
  // The table comes before the timer: if opening raises, the timer stays off, Active() still
  // returns false and a later call can try again.
  FTable->SetActive(On);
  Timer->SetEnabled(On);
  if (On) TimerTick();
}

void TKdbTableUsageForm::DoClose(TCloseAction& Action) {
  // A closed window neither goes on polling nor keeps its own table open.
  SetActive(false);
  TForm::DoClose(Action);
}

void TKdbTableUsageForm::TimerTick() {
  // The rebuild serves events: a tick that comes meanwhile waits for the
  // next second instead of rebuilding the list under the running one.
  if (FInTick) return;
  FInTick = true;
  // Clears the flag on every way out of the tick. Without it an exception from the read below
  // would leave FInTick set, and all later ticks would be skipped.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FInTick};
  TKdbLockInfo info;
  FTable->GetTableUsage(info);
  ShowUsage(info);
}

bool TKdbTableUsageForm::SameUsage(const TKdbLockInfo& A, const TKdbLockInfo& B) {
  if (A.OpenSessions != B.OpenSessions || A.TableLock != B.TableLock || A.Waiting != B.Waiting ||
      A.Upgrading != B.Upgrading || A.ChangeCounter != B.ChangeCounter)
    return false;
  // The session count bounds the comparison, and the slots both records
  // hold bound the session count.
  const int32_t held = Bounded(A.OpenSessions, A);
  // With 30000 sessions claimed and two entries held, two slots are compared. Records holding
  // different numbers of usable slots count as different, which also keeps the loop inside both
  // entry lists.
  if (held != Bounded(B.OpenSessions, B)) return false;
  for (int32_t i = 0; i < held; ++i) {
    const TKdbLockInfoEntry& a = A.Entries[size_t(i)];
    const TKdbLockInfoEntry& b = B.Entries[size_t(i)];
    if (a.ConnectionName != b.ConnectionName || a.SessionId != b.SessionId || a.InUse != b.InUse ||
        a.Lock != b.Lock || a.LockedRecord != b.LockedRecord)
      return false;
  }
  return true;
}

void TKdbTableUsageForm::ShowUsage(const TKdbLockInfo& Info) {
  if (SameUsage(Info, FPrevious)) {
    // Nothing is redrawn, so the rows and the selected one survive; only the keyboard focus goes
    // back to the list.
    if (UsageListView->currentItem() != nullptr) UsageListView->setFocus();
    return;
  }
  LocksInfo->setText(LockText(Info.TableLock));
  QPalette palette = LocksInfo->palette();
  // The normal colour is set again explicitly, or the label would stay red after the write lock is
  // gone.
  palette.setColor(QPalette::WindowText, Info.TableLock < 0 ? QColor(Qt::red) : QApplication::palette().color(QPalette::WindowText));
  LocksInfo->setPalette(palette);
  SessionsInfo->setNum(Info.OpenSessions);
  UpdatesInfo->setNum(Info.ChangeCounter);
  WaitingInfo->setNum(Info.Waiting);
  UpgradingInfo->setNum(Info.Upgrading);
  FillList(Info);
  // Stored only after everything is shown: if filling the list raises, the next tick still sees a
  // difference and draws again.
  FPrevious = Info;
}

void TKdbTableUsageForm::FillList(const TKdbLockInfo& Info) {
  KdbDataSet::TKdbDatabase* database = FTable->GetDatabase();
  // 0 means that no own connection is known; the test for mine below then matches no row, not even
  // an entry whose session id is 0.
  const int32_t own = database != nullptr ? database->ConnectionId() : 0;
  UsageListView->setUpdatesEnabled(false);
  // With sorting on, the tree could move a row as soon as its text is set. It stays off until the
  // rows are complete.
  UsageListView->setSortingEnabled(false);
  UsageListView->clear();
  QTreeWidgetItem* ownRow = nullptr;
  const int32_t count = Bounded(Info.SlotCount, Info);
  for (int32_t i = 0; i < count; ++i) {
    const TKdbLockInfoEntry& entry = Info.Entries[size_t(i)];
    // A free slot is skipped rather than ending the walk, since used ones may follow it.
    if (!entry.InUse) continue;
    // The tree given as parent takes the row in and owns it; the next clear() frees it.
    auto* row = new QTreeWidgetItem(UsageListView);
    row->setText(ColumnSession, AnsiToQString(entry.ConnectionName));
    row->setText(ColumnId, QString::number(entry.SessionId));
    row->setText(ColumnRecord, QString::number(entry.LockedRecord));
    row->setText(ColumnLocks, LockText(entry.Lock));
    row->setTextAlignment(ColumnRecord, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(ColumnLocks, Qt::AlignRight | Qt::AlignVCenter);
    if (entry.Lock < 0) row->setForeground(ColumnLocks, QColor(Qt::red));
    const bool mine = own != 0 && entry.SessionId == own;
    row->setIcon(ColumnSession, SessionIcon(mine ? 1 : 0));
    if (mine) ownRow = row;
    // Events run here while the list is half built. FInTick, set by TimerTick, keeps a timer tick
    // among them from clearing the list and freeing ownRow.
    QApplication::processEvents();
  }
  UsageListView->setSortingEnabled(true);
  // Sorting moves the rows but does not replace them, so ownRow is still valid. After a rebuild
  // the selection thus goes to this program's session, if it is listed.
  if (ownRow != nullptr) UsageListView->setCurrentItem(ownRow);
  UsageListView->setUpdatesEnabled(true);
}

namespace {
// Whoever frees every window (a test's clean-up) may free this one too:
// the guarded pointer then makes the next call create it again.
QPointer<TKdbTableUsageForm>& UsageFormInstance() {
  static QPointer<TKdbTableUsageForm> form;
  return form;
}
}  // namespace

TKdbTableUsageForm& TableUsageForm() {
  if (UsageFormInstance().isNull()) {
    UsageFormInstance() = new TKdbTableUsageForm(nullptr);
    // A window must go before the application does.
    qRemovePostRoutine(ResetTableUsageForm);
    // Registered once however often the monitor is made again, thanks to the removal above.
    qAddPostRoutine(ResetTableUsageForm);
  }
  return *UsageFormInstance();
}

void ResetTableUsageForm() {
  qRemovePostRoutine(ResetTableUsageForm);
  // Does nothing when no monitor exists; otherwise the guarded pointer becomes null by itself.
  delete UsageFormInstance().data();
}
