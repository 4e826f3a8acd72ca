// The blob info window; see KdbBlobInfoForm.h.
#include "app/dataui/KdbBlobInfoForm.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/dataui/KdbBlobProvider.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Menus.h"

namespace {

// The rows, in this order.
const char* const Rows[] = {"Typ", "Quelle", "Größe"};
constexpr const char* SEmbedded = "Eingebettet";

}  // namespace

TKdbBlobInfoForm::TKdbBlobInfoForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Blob Info");
  SetBounds(Left(), Top(), 270, 109);
  SetFormStyle(TFormStyle::fsStayOnTop);

  FListView = new QTreeWidget(this);
  FListView->setColumnCount(2);
  FListView->setHeaderLabels({QString::fromUtf8("Eigenschaft"), QString::fromUtf8("Wert")});
  FListView->setColumnWidth(0, 100);
  FListView->setColumnWidth(1, 150);
  FListView->setRootIsDecorated(false);
  FListView->setSelectionMode(QAbstractItemView::SingleSelection);
  // The order of the rows fixes the indexes that Refresh writes to: 0 is the type, 1 the source, 2
  // the size.
  for (const char* Row : Rows) FListView->addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(Row), QString()}));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FListView);

  FPopupMenu = new TPopupMenu(this);
  FStayOnTopItem = new TMenuItem(this);
  FStayOnTopItem->SetCaption("Immer im &Vordergrund");
  FStayOnTopItem->SetChecked(true);
  FStayOnTopItem->OnClick = [this](TObject*) { ToggleStayOnTop(); };
  FPopupMenu->Items()->Add(FStayOnTopItem);
  FListView->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(FListView, &QWidget::customContextMenuRequested, FListView, [this](const QPoint& Pos) {
    // For a scroll area such as the tree, Qt gives this position in viewport coordinates, so it is
    // mapped from the viewport; mapping from the tree itself would put the menu too high by the
    // height of the header.
    const QPoint Global = FListView->viewport()->mapToGlobal(Pos);
    FPopupMenu->Popup(Global.x(), Global.y());
  });
}

TKdbBlobInfoForm::~TKdbBlobInfoForm() {
  Destroying();
  // The handlers put into the data source capture this window, so they must be out before its
  // members go.
  ReleaseDataSource();
}

// Null is allowed: the rows are then emptied and the caption keeps its last text.
void TKdbBlobInfoForm::SetBlobProvider(TKdbBlobProvider* Provider) {
  if (FProvider) RemoveFreeNotification(FProvider);
  FProvider = Provider;
  if (FProvider) {
    FreeNotification(FProvider);
    SetCaption(FProvider->FieldName());
  }
  Refresh();
}

void TKdbBlobInfoForm::SetDataSource(TDataSource* Source) {
  // Releasing first matters even when Source is the one already followed: otherwise the window
  // would save its own handlers as the old ones, and each would call itself without end.
  ReleaseDataSource();
  FDataSource = Source;
  if (!FDataSource) return;
  FreeNotification(FDataSource);
  FOldDataChange = FDataSource->OnDataChange;
  FOldUpdateData = FDataSource->OnUpdateData;
  FDataSource->OnDataChange = [this](TObject* Sender, TField* Field) {
    Refresh();
    if (FOldDataChange) FOldDataChange(Sender, Field);
  };
  FDataSource->OnUpdateData = [this](TObject* Sender) {
    Refresh();
    if (FOldUpdateData) FOldUpdateData(Sender);
  };
}

void TKdbBlobInfoForm::ReleaseDataSource() {
  if (!FDataSource) return;
  FDataSource->OnDataChange = std::move(FOldDataChange);
  FDataSource->OnUpdateData = std::move(FOldUpdateData);
  // A moved-from std::function is valid but unspecified, so both are emptied explicitly.
  FOldDataChange = nullptr;
  FOldUpdateData = nullptr;
  RemoveFreeNotification(FDataSource);
  FDataSource = nullptr;
}

void TKdbBlobInfoForm::Refresh() {
  std::string Type, Source, Size;
  if (FProvider) {
    Type = FProvider->Description();
    // A message bitmap counts as a graphic too, so an embedded sound shows "Eingebettet". A blob
    // of 3 bytes gets neither a graphic nor a size from the provider, and all three values stay
    // empty.
    if (FProvider->Picture() && FProvider->Picture()->Graphic())
      Source = FProvider->IsEmbedded() ? SEmbedded : FProvider->LinkedFileName();
    if (FProvider->GetSize() > 0) Size = Format("%d Byte", {FProvider->GetSize()});
  }
  FListView->topLevelItem(0)->setText(1, AnsiToQString(Type));
  FListView->topLevelItem(1)->setText(1, AnsiToQString(Source));
  FListView->topLevelItem(2)->setText(1, AnsiToQString(Size));
}

std::string TKdbBlobInfoForm::Value(const std::string& Property) const {
  for (int Row = 0; Row < FListView->topLevelItemCount(); ++Row) {
    const QTreeWidgetItem* Item = FListView->topLevelItem(Row);
    // Labels are compared after conversion, so Property must come in the ANSI code page; a UTF-8
    // "Größe" would not match.
    if (QStringToAnsi(Item->text(0)) == Property) return QStringToAnsi(Item->text(1));
  }
  return {};
}

void TKdbBlobInfoForm::ToggleStayOnTop() {
  const bool OnTop = FormStyle() != TFormStyle::fsStayOnTop;
  SetFormStyle(OnTop ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal);
  FStayOnTopItem->SetChecked(OnTop);
}

void TKdbBlobInfoForm::DoClose(TCloseAction& Action) {
  TForm::DoClose(Action);
  // Set after the base call, so that it replaces whatever action that left. Because closing frees
  // the window, one that can be closed must be created with new.
  Action = TCloseAction::caFree;
}

void TKdbBlobInfoForm::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove) {
    // Just the pointer is dropped here; the rows keep their text until the next Refresh.
    if (AComponent == FProvider) FProvider = nullptr;
    if (AComponent == FDataSource) {
      // The source is going: nothing to give back.
      FDataSource = nullptr;
      FOldDataChange = nullptr;
      FOldUpdateData = nullptr;
    }
  }
  TForm::Notification(AComponent, Operation);
}
