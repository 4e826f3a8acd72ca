// The full-screen picture window: one shared window that shows the
// picture of the control that opened it, pages through the records of
// that control's dataset and runs a slide show.
//
// The window copies the control's picture after each move: the control's
// provider has decoded it already, so the window decodes nothing.  Opened
// without a dataset (a logo, a control without data source) the moves and
// the slide show do nothing.
#pragma once

#include <cstdint>

#include "platform/ui/Forms.h"

class QScrollArea;
class TAction;
class TActionList;
class TDataSet;
class THldImage;
class TPicture;
class TPopupMenu;
class TTimer;

// The actions, in menu order; the action's Tag.
enum class TFullscreenCommand : int32_t {
  MoveFirst = 1, MovePrior, MoveNext, MoveLast, StartSlideShow, StopSlideShow, Loop, AdjustSize
};

class THldFullscreenImageForm : public TForm {
public:
  explicit THldFullscreenImageForm(TComponent* AOwner = nullptr);
  ~THldFullscreenImageForm() override;

  // The dataset whose records the window pages through; none: no moves.
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value) { FDataSet = Value; }
  // Shows a copy of Picture, the opening control's, which its provider
  // refreshes on every move.
  void SetPicture(TPicture* Picture);
  TPicture* SourcePicture() const { return FSourcePicture; }

  THldImage* Image() const { return FImage; }
  QScrollArea* ScrollArea() const { return FScrollArea; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  TTimer* SlideShowTimer() const { return FTimer; }
  TAction* Action(TFullscreenCommand Command) const;
  // Shrinks a picture larger than the window to fit it.
  bool AdjustSize() const { return FAdjustSize; }

  // Runs a command as its menu item does.
  void Execute(TFullscreenCommand Command);
  // Goes to the first, prior, next or last record (prior and next loop
  // while Loop is checked) and shows its picture.
  void Move(TFullscreenCommand Direction);
  // Places the picture for the window's size.
  void Fit();
  void StartSlideShow();
  void StopSlideShow();

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void DoClose(TCloseAction& Action) override;

private:
  void BuildActions();
  void SetShowColor(bool Black);

  TDataSet* FDataSet = nullptr;
  TPicture* FSourcePicture = nullptr;
  QScrollArea* FScrollArea = nullptr;
  THldImage* FImage = nullptr;
  TActionList* FActions = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  TTimer* FTimer = nullptr;
  bool FAdjustSize = true;
};

// The shared window, made on first use and kept until
// FreeFullscreenImageForm.
THldFullscreenImageForm& FullscreenImageForm();
void FreeFullscreenImageForm();
