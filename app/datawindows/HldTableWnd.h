// The table window: one table shown as a single data grid that fills the
// window, without a form of the project.  Its form model is built from the
// table's columns (the standard layout) or restored from the window's
// configuration record; "&Format..." edits the grid's columns,
// "S&tandard-Format" returns to the table's columns and "S&chriftart..."
// chooses the grid's font.  A changed layout is stored in the record.
//
// The grid's connection element is named "#" and shows the window's own
// table.  The window offers no language object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/datawindows/HldDataWnd.h"

class TAction;
class THldDataGrid;
struct THldGridDesignerCallbacks;

class THldTableWindow : public THldDataWindow {
public:
  explicit THldTableWindow(TComponent* AOwner);
  ~THldTableWindow() override;

  THldDataGrid* Grid() const { return FGrid; }
  bool LayoutModified() const { return FLayoutModified; }
  bool StandardLayout() const { return FStandardLayout; }

  // --- THldStandardForm ---
  std::unique_ptr<THldFormConfiguration> CreateConfiguration() override;
  // A stored form model with pages is built; otherwise the standard layout
  // with fitted widths.  Then the data window's own part (place, widths).
  void ApplyConfiguration(const THldFormConfiguration* Configuration) override;
  // A changed layout goes into the record: an empty form model for the
  // standard layout, the window's form model otherwise.
  void StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) override;
  void SetUserMode(int32_t Mode) override;

  // No language objects.
  void RegisterEasyObjects() override {}
  void UnregisterEasyObjects() override {}

  // --- The commands ---
  // "&Format...": the grid format dialog; true when confirmed.
  bool EditGridFormat();
  // "S&tandard-Format": the grid's columns are the table's current ones.
  void StandardGridFormat();
  // "S&chriftart...": the first text format's font for the grid.
  void ChooseGridFont();
  // Builds the one-grid form of the table's columns.
  void BuildStandardLayout();

  // --- The grid format dialog's callbacks ---
  THldGridDesignerCallbacks DesignerCallbacks();
  bool EditFormula(bool IsCondition, std::u16string& Text);
  bool EditText(std::string& Text);
  // False (and shown) when the text does not compile.
  bool CheckText(bool IsCondition, const std::string& ElementName, const std::string& PropertyName,
                 const std::string& Text);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void DoShow() override;

private:
  void CreateTableActions();
  // The first data grid among the controls becomes Grid, filling the
  // window; false when there is none.
  bool TakeGrid();
  void FitGrid();
  // The widths fit the rows the shown grid holds.
  void FitShownRows();

  THldDataGrid* FGrid = nullptr;
  bool FLayoutModified = false;
  bool FStandardLayout = false;
  bool FFitPending = false;
  int32_t FUserMode = 0;
  TAction* FActViewGridFormat = nullptr;
  TAction* FActViewGridStdFormat = nullptr;
  TAction* FActViewGridFont = nullptr;
};
