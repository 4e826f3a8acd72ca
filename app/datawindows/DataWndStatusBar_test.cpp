/*
 * Checks the status bar against a table of five records. One test follows the panel texts while
 * the record, the marks and the view change, each step building on the state the step before it
 * left in the table and the bar. The other asks for hints around the panel edges and then sends a
 * real mouse event.
 */
#include "app/datawindows/DataWndStatusBar.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QApplication>
#include <string>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

class DataWndStatusBarTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the table is built.
    if (HasFatalFailure()) return;
    std::vector<TDataSetRow> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back({{"Nr", std::to_string(i)}});
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, KdbColNullable}}, rows);
    Database("Db").Open();
    FTable = &Table("Kunde");
    FTable->Open();
  }

  // The texts come back as UTF-8 so that they compare equal to the literals of this source.
  std::vector<std::string> Panels() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < FBar.PanelCount(); ++i) texts.push_back(AnsiToUtf8(FBar.PanelText(i)));
    return texts;
  }

  THldDataWndStatusBar FBar{nullptr};
  KdbDataSet::TKdbTable* FTable = nullptr;
};

TEST_F(DataWndStatusBarTest, PanelsFollowTheRecordTheMarksAndTheView) {
  using TTexts = std::vector<std::string>;
  EXPECT_EQ(Panels(), (TTexts{"", "Sequenznummer", "Satznummer", "Datensätze", "Auswahl"}));
  FBar.ShowRecord(*FTable);
  EXPECT_EQ(Panels(), (TTexts{"", "Sequenznummer 1", "Satznummer 1", "Datensätze 5", "Alle"}));

  FTable->Next();
  KdbToggleMark(FTable->Cursor());
  FBar.ShowRecord(*FTable);
  EXPECT_EQ(Panels(), (TTexts{"*", "Sequenznummer 2", "Satznummer 2", "Datensätze 5", "Alle"}));

  // The index is set on the cursor, past the dataset, so Refresh has to follow before the panels
  // are filled. Record 2 is then the first of one: Sequenznummer 1, but Satznummer 2.
  ASSERT_EQ(KdbSetIndex(FTable->Cursor(), "Markierung", 1), 0);
  FTable->Refresh();
  FBar.ShowRecord(*FTable);
  // The marks have become the order: the engine reports none marked.
  EXPECT_EQ(Panels(), (TTexts{"", "Sequenznummer 1", "Satznummer 2", "Datensätze 1", "Auswahl"}));

  // A new record is not marked, though the cursor stands on a marked one.
  FTable->Append();
  FBar.ShowRecord(*FTable);
  EXPECT_EQ(Panels()[0], "");
  EXPECT_EQ(Panels()[2], "Satznummer 0");
  FTable->Cancel();

  // A closed table leaves the panels as they are.
  FTable->Close();
  FBar.ShowRecord(*FTable);
  // This text dates from the call during the append; Cancel and Close did not redraw the bar.
  EXPECT_EQ(Panels()[3], "Datensätze 1");
}

TEST_F(DataWndStatusBarTest, TheMouseOverAPanelShowsWhatItMeans) {
  struct Case {
    int32_t X;
    const char* Hint;
  } cases[] = {
      {0, "Aktueller Datensatz markiert (*)"},
      {20, "Aktueller Datensatz markiert (*)"},
      {21, "Position des selektierten Datensatzes in Abhängigkeit zur eingestellten Sortierung"},
      {420, "Physikalische Satznummer des selektierten Datensatzes (unabhängig von der eingestellten Sortierung)"},
      {620, "Anzahl der angezeigten Datensätze"},
      {621, "Ansicht - Alle oder Auswahl (nur markierte Datensätze)"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiToUtf8(FBar.HintAt(c.X)), c.Hint) << c.X;

  // X = 300 lies between the edges 220 and 420, so the third hint is expected.
  QMouseEvent move(QEvent::MouseMove, QPointF(300, 5), QPointF(300, 5), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&FBar, &move);
  EXPECT_EQ(AnsiToUtf8(FBar.Hint()),
            "Physikalische Satznummer des selektierten Datensatzes (unabhängig von der eingestellten Sortierung)");
}

}  // namespace
