// The full-screen picture window; see HldFullscreenImageForm.h.
#include "app/forms/HldFullscreenImageForm.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "app/forms/HldControlParts.h"
#include "app/forms/HldImage.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiGraphics.h"

namespace {

// Menu rows and actions carry the command as a plain number; Execute's caller casts it back, so
// both directions must use the same enum values.
int32_t Tag(TFullscreenCommand Command) { return static_cast<int32_t>(Command); }

// Rows appear in this order, and a caption of "-" is a separator. A new command needs a row here
// and a case in Execute. The four keys match those handled in keyPressEvent.
const TCommandMenuRow FullscreenMenuRows[] = {
    {Tag(TFullscreenCommand::MoveFirst), "Erstes Bild", VK_HOME},
    {Tag(TFullscreenCommand::MovePrior), "Vorheriges Bild", VK_PRIOR},
    {Tag(TFullscreenCommand::MoveNext), "Nächstes Bild", VK_NEXT},
    {Tag(TFullscreenCommand::MoveLast), "Letztes Bild", VK_END},
    {0, "-"},
    {Tag(TFullscreenCommand::StartSlideShow), "Diashow starten"},
    {Tag(TFullscreenCommand::StopSlideShow), "Diashow stoppen"},
    {Tag(TFullscreenCommand::Loop), "Wiederholen"},
    {Tag(TFullscreenCommand::AdjustSize), "Größe &anpassen"},
};

// Milliseconds: each picture stays for five seconds.
constexpr uint32_t SlideShowInterval = 5000;

// Returned by reference so that callers can fill or empty the pointer itself. It is null until the
// first showing and again after it is freed.
std::unique_ptr<THldFullscreenImageForm>& SharedForm() {
  static std::unique_ptr<THldFullscreenImageForm> Form;
  return Form;
}

}  // namespace

THldFullscreenImageForm::THldFullscreenImageForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Image View");
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  SetWindowState(TWindowState::wsMaximized);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FScrollArea = new QScrollArea(this);
  FScrollArea->setFrameShape(QFrame::NoFrame);
  // Neither the scroll area nor the picture may take the focus, otherwise the paging keys would
  // scroll or be lost before they reach keyPressEvent.
  FScrollArea->setFocusPolicy(Qt::NoFocus);
  // Fit sets the size of the picture control; a resizable widget would be forced to the size of
  // the view.
  FScrollArea->setWidgetResizable(false);
  layout->addWidget(FScrollArea);
  FImage = new THldImage(this);
  FImage->SetFrameType(THldFrameType::ftNone);
  FImage->setFocusPolicy(Qt::NoFocus);
  // Clicks on the picture go to the picture control, so the window sees them through this filter.
  FImage->installEventFilter(this);
  FScrollArea->setWidget(FImage);
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(SlideShowInterval);
  // The timer rests while the record changes. A slow load thus cannot be overtaken by the next
  // tick, and the new picture gets its full five seconds.
  FTimer->OnTimer = [this](TObject*) {
    FTimer->SetEnabled(false);
    Move(TFullscreenCommand::MoveNext);
    FTimer->SetEnabled(true);
  };
  BuildActions();
  SetShowColor(false);
}

THldFullscreenImageForm::~THldFullscreenImageForm() {
  // The picture control is destroyed later, by the base class, when this class's part of the
  // object is gone; its last events must not come here.
  if (FImage != nullptr) FImage->removeEventFilter(this);
}

void THldFullscreenImageForm::BuildActions() {
  FPopupMenu = BuildCommandMenu(this, FullscreenMenuRows, FActions,
                                [this](int32_t Command) { Execute(TFullscreenCommand(Command)); });
  // For Loop the check mark is itself the setting and Move reads it. For AdjustSize it only
  // mirrors FAdjustSize, so both must start out true.
  Action(TFullscreenCommand::Loop)->SetChecked(true);
  Action(TFullscreenCommand::AdjustSize)->SetChecked(true);
}

TAction* THldFullscreenImageForm::Action(TFullscreenCommand Command) const {
  return FActions->FindByTag(static_cast<int32_t>(Command));
}

void THldFullscreenImageForm::Execute(TFullscreenCommand Command) {
  switch (Command) {
    case TFullscreenCommand::MoveFirst:
    case TFullscreenCommand::MovePrior:
    case TFullscreenCommand::MoveNext:
    case TFullscreenCommand::MoveLast: Move(Command); break;
    case TFullscreenCommand::StartSlideShow: StartSlideShow(); break;
    case TFullscreenCommand::StopSlideShow: StopSlideShow(); break;
    case TFullscreenCommand::Loop: {
      TAction* loop = Action(TFullscreenCommand::Loop);
      loop->SetChecked(!loop->Checked());
      break;
    }
    case TFullscreenCommand::AdjustSize:
      FAdjustSize = !FAdjustSize;
      Action(TFullscreenCommand::AdjustSize)->SetChecked(FAdjustSize);
      Fit();
      break;
  }
}

// The pointer is kept, because Move fetches the next graphic from it; the picture must therefore
// live until the window is closed. Null shows no picture.
void THldFullscreenImageForm::SetPicture(TPicture* Picture) {
  FSourcePicture = Picture;
  FImage->Picture().SetGraphic(Picture != nullptr ? Picture->Graphic() : nullptr);
  Fit();
}

void THldFullscreenImageForm::Move(TFullscreenCommand Direction) {
  if (FDataSet == nullptr || !FDataSet->Active()) return;
  // Ends with the scope, so each way out of Move restores the cursor.
  THourglassGuard hourglass;
  const bool loop = Action(TFullscreenCommand::Loop)->Checked();
  switch (Direction) {
    case TFullscreenCommand::MoveFirst: FDataSet->First(); break;
    case TFullscreenCommand::MoveLast: FDataSet->Last(); break;
    case TFullscreenCommand::MovePrior:
      // Bof is asked before the step, and Eof likewise below. A step that first runs into the end
      // does not wrap; the next one does. Without Loop the step is simply tried again.
      if (FDataSet->Bof() && loop)
        FDataSet->Last();
      else
        FDataSet->Prior();
      break;
    case TFullscreenCommand::MoveNext:
      if (FDataSet->Eof() && loop)
        FDataSet->First();
      else
        FDataSet->Next();
      break;
    default: return;
  }
  // The control's provider has shown the record in the source picture.
  if (FSourcePicture != nullptr) FImage->Picture().SetGraphic(FSourcePicture->Graphic());
  Fit();
}

void THldFullscreenImageForm::Fit() {
  // The scroll area fills the window, which has no border.
  const QSize client = size();
  const int32_t width = FImage->Picture().Width(), height = FImage->Picture().Height();
  // One side is enough. In a 1920 x 1080 window a picture of 3000 x 800 is larger and is shrunk to
  // 1920 x 512, while one of 800 x 600 keeps its size.
  const bool larger = width > client.width() || height > client.height();
  if (larger && !FAdjustSize) {
    // At its own size; the window scrolls.
    FImage->SetStretch(false);
    FImage->SetProportional(false);
    FImage->SetCenter(false);
    // A control larger than the view is what makes the scroll area show its scroll bars.
    FImage->resize(width, height);
    return;
  }
  // Filling the window: a larger picture shrunk to it, a smaller one
  // centred at its own size.
  FImage->SetStretch(larger);
  FImage->SetProportional(larger);
  FImage->SetCenter(true);
  FImage->resize(client);
}

void THldFullscreenImageForm::SetShowColor(bool Black) {
  QPalette colors = palette();
  // Only the Window colour is replaced. Base stays as it was, so the normal background can be
  // taken from it again after the black one.
  colors.setColor(QPalette::Window, Black ? QColor(Qt::black) : colors.color(QPalette::Base));
  setPalette(colors);
  FScrollArea->setPalette(colors);
  FImage->SetColor(Black ? clBlack : clDefault);
}

void THldFullscreenImageForm::StartSlideShow() {
  // Without a data set there is nothing to step through, so the background stays normal as well.
  // The first change comes one interval after the start.
  if (FDataSet == nullptr) return;
  SetShowColor(true);
  FTimer->SetEnabled(true);
}

// Has no effect on a show that is not running beyond setting the normal colours, so DoClose can
// call it every time.
void THldFullscreenImageForm::StopSlideShow() {
  SetShowColor(false);
  FTimer->SetEnabled(false);
}

void THldFullscreenImageForm::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_PageUp: Move(TFullscreenCommand::MovePrior); break;
    case Qt::Key_PageDown: Move(TFullscreenCommand::MoveNext); break;
    case Qt::Key_Home: Move(TFullscreenCommand::MoveFirst); break;
    case Qt::Key_End: Move(TFullscreenCommand::MoveLast); break;
    // Every key but the four paging keys closes the window, Escape included.
    default: Close(); break;
  }
  Event->accept();
}

void THldFullscreenImageForm::resizeEvent(QResizeEvent* Event) {
  TForm::resizeEvent(Event);
  // The constructor changes the window state before it makes the picture control, so a resize can
  // arrive while there is nothing to fit.
  if (FImage != nullptr) Fit();
}

void THldFullscreenImageForm::contextMenuEvent(QContextMenuEvent* Event) {
  FPopupMenu->Popup(Event->globalPos().x(), Event->globalPos().y());
}

bool THldFullscreenImageForm::eventFilter(QObject* Watched, QEvent* Event) {
  // A click on the picture closes the window.
  if (Watched == FImage && Event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(Event);
    // Other buttons are passed on, so the right one can still open the menu.
    if (mouse->button() == Qt::LeftButton) {
      Close();
      return true;
    }
  }
  return TForm::eventFilter(Watched, Event);
}

void THldFullscreenImageForm::DoClose(TCloseAction& Action) {
  // Comes first, so that no later tick steps through a data set the window has let go.
  StopSlideShow();
  TForm::DoClose(Action);
  // The window is kept for the next showing; it holds nothing of this one.
  Action = TCloseAction::caHide;
  FSourcePicture = nullptr;
  FDataSet = nullptr;
}

THldFullscreenImageForm& FullscreenImageForm() {
  // Made on first use and without an owner, since the shared pointer alone frees it. The reference
  // is valid until FreeFullscreenImageForm is called.
  if (!SharedForm()) SharedForm() = std::make_unique<THldFullscreenImageForm>();
  return *SharedForm();
}

// Must run while the application object still exists, as Qt requires of widgets; left to the
// static's own destructor it could come too late. A second call does nothing, and a later showing
// makes a new window.
void FreeFullscreenImageForm() { SharedForm().reset(); }
