// The element palette: a panel listing prototype controls by caption and
// icon, from which the user drags new elements into the form editor.  The
// palette owns the prototypes; the form editor clones the one dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldElementPaletteApi.h"
#include "platform/ui/Controls.h"

class QListWidget;
class TImageList;

class THldElementPalette : public TPanel, public IHldElementPalette {
public:
  explicit THldElementPalette(TComponent* AOwner);
  ~THldElementPalette() override;

  QWidget* Widget() override { return this; }
  const std::string& TableName() const override { return FTableName; }
  void SetTableName(const std::string& Name) override { FTableName = Name; }

  // Holds the list view's rebuilding back until EndUpdate.
  void BeginUpdate() override;
  void EndUpdate() override;
  // Frees the prototypes and empties the list view.
  void Clear() override;
  // Appends an entry; the palette owns Prototype (it may be null).
  void AddItem(TComponent* Prototype, const std::string& Caption, int32_t ImageIndex) override;
  // The list view's small images (not owned).
  void SetImages(TImageList* ImageList);

  int32_t Count() const { return static_cast<int32_t>(FCaptions.size()); }
  // The prototype an item of the list view stands for.
  static TComponent* ItemComponent(const QListWidget* List, int32_t Row);
  // The prototype of the item a palette is dragging now; null when no
  // drag from a palette is under way.  Tests set it as a drag would.
  static TComponent* DraggedComponent();
  static void SetDraggedComponent(TComponent* Component);

  QListWidget* ListView;

private:
  void Rebuild();

  std::string FTableName;
  bool FHold = false;
  TImageList* FImages = nullptr;
  std::vector<std::string> FCaptions;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<int32_t> FImageIndexes;
};
