#include "app/designers/HldElementPalette.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QSignalSpy>

#include "platform/ui/Bars.h"
#include "platform/ui/UiStrings.h"

namespace {

// A prototype that tells when it is freed.
class TPrototype : public TComponent {
public:
  explicit TPrototype(int* Freed) : TComponent(nullptr), FFreed(Freed) {}
  ~TPrototype() override { ++*FFreed; }

private:
  int* FFreed;
};

TEST(HldElementPaletteTest, ItemsAddedInAnUpdateRebuildTheListOnce) {
  THldElementPalette palette(nullptr);
  QSignalSpy rebuilds(palette.ListView->model(), &QAbstractItemModel::modelReset);
  int freed = 0;
  std::vector<TComponent*> prototypes;
  palette.BeginUpdate();
  for (int i = 0; i < 20; ++i) {
    prototypes.push_back(new TPrototype(&freed));
    palette.AddItem(prototypes.back(), "Element " + std::to_string(i), i % 3);
  }
  EXPECT_EQ(rebuilds.count(), 0);
  EXPECT_EQ(palette.ListView->count(), 0);
  palette.EndUpdate();
  EXPECT_EQ(rebuilds.count(), 1);
  ASSERT_EQ(palette.ListView->count(), 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(palette.ListView->item(i)->text().toStdString(), "Element " + std::to_string(i));
    EXPECT_EQ(THldElementPalette::ItemComponent(palette.ListView, i), prototypes[static_cast<size_t>(i)]);
  }

  // Outside an update every item rebuilds the list at once.
  palette.AddItem(new TPrototype(&freed), "Rahmen", 0);
  EXPECT_EQ(rebuilds.count(), 2);
  EXPECT_EQ(palette.ListView->count(), 21);
}

TEST(HldElementPaletteTest, ClearAndTheEndOfThePaletteFreeThePrototypes) {
  int freed = 0;
  {
    THldElementPalette palette(nullptr);
    palette.AddItem(new TPrototype(&freed), "Text", 0);
    palette.AddItem(nullptr, "Linie", 1);
    palette.AddItem(new TPrototype(&freed), "Bild", 2);
    palette.Clear();
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(palette.ListView->count(), 0);
    EXPECT_EQ(palette.Count(), 0);
    palette.AddItem(new TPrototype(&freed), "Text", 0);
  }
  EXPECT_EQ(freed, 3);
}

TEST(HldElementPaletteTest, ItemsShowTheImageOfTheirIndex) {
  THldElementPalette palette(nullptr);
  TImageList images(nullptr, 16, 16);
  for (QColor color : {QColor(Qt::red), QColor(Qt::blue)}) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    images.Add(image);
  }
  palette.AddItem(nullptr, "Rot", 0);
  palette.AddItem(nullptr, "Blau", 1);
  palette.SetImages(&images);
  QImage blue = palette.ListView->item(1)->icon().pixmap(16, 16).toImage();
  EXPECT_EQ(blue.pixelColor(8, 8), QColor(Qt::blue));
  EXPECT_EQ(palette.width(), 200);
  EXPECT_EQ(palette.height(), 100);
}

}  // namespace
