// The data window's stored layout: its place, the column order, captions
// and widths of its data grids, its sort order and the page shown.  The
// host stores it in the project configuration file and applies it before
// the window is shown again.
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/model/HldMask.h"

// Saves and restores the layout through a THldDataWindowConfiguration, with the base form handling
// its own part first on both paths. StoreConfiguration gathers the grid columns in their present
// order, and ApplyConfiguration looks each grid up by name and puts its columns back one by one.
// Grids and columns are matched by name, so a form that has gained or lost some since the layout
// was stored still takes what fits.
std::unique_ptr<THldFormConfiguration> THldDataWindow::CreateConfiguration() {
  return std::make_unique<THldDataWindowConfiguration>();
}

void THldDataWindow::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  THldStandardForm::StoreConfiguration(Configuration, OpenFlag);
  auto* data = dynamic_cast<THldDataWindowConfiguration*>(&Configuration);
  // With a configuration of another type, just the base form's part is stored.
  if (data == nullptr) return;
  data->GridFormats = CollectGridFormats();
  data->SortOrder = FPrimaryTable != nullptr ? FPrimaryTable->IndexName() : std::string();
  // -1 stands for no page control; ApplyConfiguration shows a page from 0 upwards.
  data->ActivePage = FPageControl != nullptr ? FPageControl->ShownIndex() : -1;
}

void THldDataWindow::ApplyConfiguration(const THldFormConfiguration* Configuration) {
  THldStandardForm::ApplyConfiguration(Configuration);
  auto* data = dynamic_cast<const THldDataWindowConfiguration*>(Configuration);
  // A null configuration ends here too, since the cast of null gives null.
  if (data == nullptr) return;
  if (!data->GridFormats.Grids.empty()) ApplyGridFormats(data->GridFormats);
  // Only an enabled page is shown.
  if (data->ActivePage >= 0 && FPageControl != nullptr) FPageControl->ShowPage(data->ActivePage);
}

THldGridFormatList THldDataWindow::CollectGridFormats() {
  THldGridFormatList list;
  list.Name = ElementName;
  ForEachControl([&](TComponent* Control, bool&) {
    auto* grid = dynamic_cast<THldDataGrid*>(Control);
    if (grid == nullptr) return;
    // The reference holds until the next emplace_back, so each grid is filled completely before
    // the next is added.
    THldGridFormat& format = list.Grids.emplace_back();
    format.Name = grid->GetHldName();
    for (int32_t i = 0; i < grid->DataGridColumns().Count(); ++i) {
      const THldDataGridColumn& column = *grid->DataGridColumns().GetColumn(i);
      format.AddColumn(column.TitleName(), column.TitleCaption(), grid->GetColumnWidth(i));
    }
  });
  return list;
}

void THldDataWindow::ApplyGridFormats(const THldGridFormatList& List) {
  ForEachControl([&](TComponent* Control, bool&) {
    auto* grid = dynamic_cast<THldDataGrid*>(Control);
    if (grid == nullptr) return;
    const THldGridFormat* found = List.Find(grid->GetHldName());
    if (found == nullptr) return;
    // Stored columns the form no longer has are dropped.
    THldGridFormat format = *found;
    // Runs from the back so that an erase does not shift the entries still to be checked.
    for (size_t i = format.Columns.size(); i-- > 0;)
      if (GridColumnIndexOfName(format.Columns[i].Name, *grid) < 0)
        format.Columns.erase(format.Columns.begin() + static_cast<std::ptrdiff_t>(i));
    // Places columns from left to right, so those before i are already final. Stored C, A on a
    // grid A, B, C: C moves from 2 to 0, A then ends at 1, and B, which was not stored, comes
    // last.
    for (int32_t i = 0; i < static_cast<int32_t>(format.Columns.size()); ++i) {
      const int32_t at = GridColumnIndexOfName(format.Columns[static_cast<size_t>(i)].Name, *grid);
      if (at >= 0 && at != i) grid->MoveColumn(at, i);
    }
    // Widths follow the moves because SetColumnWidth takes the position a column has now. A column
    // without a stored entry keeps its width.
    for (int32_t i = 0; i < grid->DataGridColumns().Count(); ++i) {
      const int32_t stored = format.IndexOfColumn(grid->DataGridColumns().GetColumn(i)->TitleName());
      if (stored >= 0) grid->SetColumnWidth(i, format.GetWidth(stored));
    }
  });
}

int32_t THldDataWindow::GridColumnIndexOfName(const std::string& Name, THldDataGrid& Grid) {
  for (int32_t i = 0; i < Grid.DataGridColumns().Count(); ++i)
    if (SameElementName(Grid.DataGridColumns().GetColumn(i)->TitleName(), Name)) return i;
  return -1;
}
