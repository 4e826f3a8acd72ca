// A table box of the data model window: a small frame titled with the
// table's base name that lists its columns with their types.  The box
// paints its own title bar, active while it is the window's selected box;
// a mouse press in it asks the window to select it.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Forms.h"

class QTreeWidget;
class TPopupMenu;
class TTableBoxTitle;

namespace KdbDataSet {
class TKdbTable;
}

class TTableElementsFrm : public TForm {
public:
  explicit TTableElementsFrm(TComponent* AOwner);
  ~TTableElementsFrm() override;

  // Keeps Table (not owned), takes its base name as caption and fills the
  // list.
  void SetTable(KdbDataSet::TKdbTable* Table);
  KdbDataSet::TKdbTable* Table() const { return FTable; }
  // The base name taken at SetTable: the box is found by it even after
  // its table component went.
  const std::string& BaseName() const { return FBaseName; }
  // One row per field definition: the name and its type text.
  void FillColumns();

  // The title bar drawn active or inactive.
  void SetActive(bool Active);
  bool IsActive() const { return FActive; }
  // The height of the painted title bar and the width of the frame around
  // the list, in pixels.
  static constexpr int32_t TitleHeight = 18;
  static constexpr int32_t FrameWidth = 3;
  // Places the box at X, Y with a client area ClientWidth wide; the whole
  // box is Height high.
  void PlaceAt(int32_t X, int32_t Y, int32_t ClientWidth, int32_t Height);

  // The pop-up menu of the list (the window's); null for none.
  void SetPopupMenu(TPopupMenu* Menu) { FPopup = Menu; }

  // A mouse press in the list or on the frame.
  std::function<void(TTableElementsFrm&)> OnActivateBox;
  // A double click on the list.
  std::function<void(TTableElementsFrm&)> OnListDblClick;

  QTreeWidget* ListView;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  KdbDataSet::TKdbTable* FTable = nullptr;
  std::string FBaseName;
  TPopupMenu* FPopup = nullptr;
  TTableBoxTitle* FTitle;
  bool FActive = false;
};
