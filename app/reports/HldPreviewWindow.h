// What the job preview and the report preview windows share: a standard
// form with an action list built from a table of rows, a menu "&Ansicht",
// a tool bar with a zoom box "25%" to "200%", a status bar of three panels
// (100, 100, 50), and the window's content between tool bar and status
// bar.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "app/forms/HldStandardForm.h"
#include "platform/ui/Keys.h"

class QComboBox;
class QVBoxLayout;
class TAction;
class TActionList;
class TMainMenu;
class TStatusBar;
class TToolBar;

class THldPreviewWindow : public THldStandardForm {
public:
  explicit THldPreviewWindow(TComponent* AOwner);

  QWidget* GetStatusBar() override;
  QWidget* GetToolBar() override;
  TStatusBar& StatusBar() const { return *FStatusBar; }
  QComboBox& ZoomBox() const { return *FZoomBox; }
  TMainMenu& MainMenu() const { return *FMainMenu; }
  TActionList& Actions() const { return *FActions; }
  // The action of that name; null when there is none.
  TAction* ActionByName(const std::string& Name) const;

protected:
  struct TActionRow {
    const char* Name;
    const char* Caption;  // UTF-8
    const char* Hint;
    TShortCut ShortCut = 0;
  };
  void AddActions(std::initializer_list<TActionRow> Rows);
  // Run is what the action Name does.
  void OnExecute(const char* Name, std::function<void()> Run);
  // The menu "&Ansicht" and the tool bar by action names; "-" is a
  // separator, "Zoom" the zoom box.
  void BuildBars(std::initializer_list<const char*> Menu, std::initializer_list<const char*> Tools);
  // Puts Content between the bars.
  void SetContent(QWidget* Content);
  // The zoom box: the item of Zoom / 25 - 1 for a multiple of 25, else no
  // item and the text Zoom "%".
  void ShowZoomInBox(int32_t Zoom);

private:
  TActionList* FActions;
  TMainMenu* FMainMenu = nullptr;
  TToolBar* FToolBar = nullptr;
  TStatusBar* FStatusBar;
  QComboBox* FZoomBox;
  QVBoxLayout* FLayout;
};
