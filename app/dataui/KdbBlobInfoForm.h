// A small window that shows the format, the source (embedded or the linked
// file) and the size of a blob provider's blob, and follows the record
// through the provider's data source.
//
// The window borrows the data source's OnDataChange and OnUpdateData: its
// own handlers refresh the rows and then call the ones it found, and it
// gives them back when it is freed.  Closing the window frees it.
#pragma once

#include <string>

#include "platform/data/DataLinks.h"
#include "platform/ui/Forms.h"

class QTreeWidget;
class TKdbBlobProvider;
class TMenuItem;
class TPopupMenu;

class TKdbBlobInfoForm : public TForm {
public:
  explicit TKdbBlobInfoForm(TComponent* AOwner = nullptr);
  ~TKdbBlobInfoForm() override;

  // Shows Provider's blob; the caption becomes its field name.
  void SetBlobProvider(TKdbBlobProvider* Provider);
  // Follows Source, whose two handlers the window borrows.
  void SetDataSource(TDataSource* Source);
  // Reads the provider's values into the rows.
  void Refresh();

  // The value shown in the row of that property ("Typ", "Quelle", "Größe"
  // as Windows-1252); empty for an unknown row.
  std::string Value(const std::string& Property) const;
  QTreeWidget* ListView() const { return FListView; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  // The pop-up item that switches between staying on top and a normal
  // window.
  TMenuItem* StayOnTopItem() const { return FStayOnTopItem; }

protected:
  void DoClose(TCloseAction& Action) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void ToggleStayOnTop();
  // Gives the data source its handlers back.
  void ReleaseDataSource();

  QTreeWidget* FListView = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  TMenuItem* FStayOnTopItem = nullptr;
  TKdbBlobProvider* FProvider = nullptr;
  TDataSource* FDataSource = nullptr;
  TDataChangeEvent FOldDataChange;
  TNotifyEvent FOldUpdateData;
};
