#include "app/designers/HldEnumAliasDlg.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

TEST(HldEnumAliasDialogTest, ValuesKeepTheirPlaceAndTextsAreEdited) {
  THldEnumAliasDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Anzeige-Texte");
  EXPECT_EQ(dialog.findChild<QLabel*>("InfoLabel")->text(),
            QString::fromUtf8("Hier können Sie die möglichen Werten des Auswahlfeldes mit Anzeige-Texten versehen."));
  EXPECT_EQ(dialog.ValueListEditor->horizontalHeaderItem(0)->text(), "Werte");
  EXPECT_EQ(dialog.ValueListEditor->horizontalHeaderItem(1)->text(), "Anzeige-Texte");
  EXPECT_EQ(dialog.ValueListEditor->columnWidth(0), 150);
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.CancelBtn->text(), "Cancel");

  dialog.SetAliases({{"1", "Herr"}, {"2", ""}});
  EXPECT_FALSE(dialog.ValueListEditor->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(dialog.ValueListEditor->item(1, 1)->flags() & Qt::ItemIsEditable);
  dialog.ValueListEditor->item(1, 1)->setText(QString::fromUtf8("Frau Müller"));
  EXPECT_EQ(dialog.Aliases(), (std::vector<THldEnumAliasDialog::TAlias>{{"1", "Herr"}, {"2", "Frau M\xFCller"}}));
}

}  // namespace
