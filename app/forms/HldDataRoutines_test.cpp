/*
 * Checks the data routines on an engine table that the fixture makes anew for each test, and on
 * small form hosts and controls built in memory. The last test goes the whole way through the
 * installed hook: the control's property setter finds the data source through its form, the name
 * is tried in the table's scope, and a scripted message box records the refusal. The finder is
 * shared state, so that test takes it out again at its end.
 */
#include "app/forms/HldDataRoutines.h"

#include <gtest/gtest.h>

#include "access/KdbBlobIndexCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldInspectable.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/tests/support/MemoryDataSet.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

using KdbDataSet::dtFloat, KdbDataSet::dtInteger, KdbDataSet::dtString, KdbDataSet::dtUnknown;

namespace {

class HldDataRoutinesTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    MakeTable("Kunden", {{"Nr", ctLongInt}, {"Name", ctString, 20, Nullable}, {"Preis", ctFloat, 2, Nullable}},
              {{{"Nr", "1"}, {"Name", "Anna"}}}, {{true, "Primary", "Nr"}});
    Database();
  }
};

// A provider of a data source between a control and its window.
class TProviderPanel : public TPanel, public IHldDataSourceProvider {
public:
  explicit TProviderPanel(TComponent* AOwner) : TPanel(AOwner) {}
  TDataSource* ProvidedDataSource() override { return Source; }
  // Null until a test sets it; the first look-up from inside the panel relies on that.
  TDataSource* Source = nullptr;
};

}  // namespace

TEST_F(HldDataRoutinesTest, FieldDataTypeIsUnknownWhereNothingAnswers) {
  TTestDataSet& data = Opened("Kunden");
  EXPECT_EQ(GetFieldDataType(&data, "Name"), dtString);
  // The column is called Preis, so this holds only if the look-up ignores case.
  EXPECT_EQ(GetFieldDataType(&data, "preis"), dtFloat);
  EXPECT_EQ(GetFieldDataType(&data, "Fehlt"), dtUnknown);
  EXPECT_EQ(GetFieldDataType(&data, ""), dtUnknown);
  EXPECT_EQ(GetFieldDataType(nullptr, "Name"), dtUnknown);
  TMemoryDataSet other;
  // The column exists here, so dtUnknown comes from the failed cast to TKdbDataSet and not from a
  // missing name.
  other.AddColumn("Name", ftString, 20);
  other.Open();
  EXPECT_EQ(GetFieldDataType(&other, "Name"), dtUnknown);
  EXPECT_EQ(GetSourceFieldDataType(nullptr, "Name"), dtUnknown);
  TDataSource source;
  source.SetDataSet(&data);
  EXPECT_EQ(GetSourceFieldDataType(&source, "Nr"), dtInteger);
}

TEST_F(HldDataRoutinesTest, IndexDescriptions) {
  KdbDataSet::TKdbTable& table = Table("Kunden");
  table.AddIndex("ByExpr", "@Upper(Name)", "", ixExpression);
  table.AddIndex("ByName", "Name", "", 0);
  table.AddIndex("ByNameNr", "Name;Nr", "Name", 0);
  table.Open();
  std::unique_ptr<TStringList> lines = GetIndexDescriptions(table);
  ASSERT_EQ(lines->Count(), table.IndexDefs().Count());
  for (int32_t i = 0; i < lines->Count(); ++i) {
    const TIndexDef* def = table.IndexDefs()[i];
    SCOPED_TRACE(def->Name());
    if (def->Name() == "ByExpr") {
      // The expression as the engine keeps it.
      EXPECT_EQ(lines->Get(i), def->Expression());
      // rfind from position 0 tests for a prefix: the kept expression opens with a parenthesis
      // that the text given to AddIndex lacks.
      EXPECT_EQ(lines->Get(i).rfind("(@Upper(Name)", 0), 0u);
    } else {
      // The engine's own text of the index.
      char text[1025] = {};
      ASSERT_GE(KdbGetIndexDefinition(table.Relation(), def->Name().c_str(), text, 1024, 1, 1), 0);
      EXPECT_EQ(lines->Get(i), text);
      if (def->Name() == "ByNameNr") {
        // With two columns the engine's text must differ from the plain list Name;Nr, which tells
        // the engine's answer from the fallback.
        EXPECT_NE(lines->Get(i), def->Fields());
      }
    }
  }
}

TEST_F(HldDataRoutinesTest, ControlDataSourceIsTheNearestProvidersThenTheWindows) {
  TDataSource windowSource, gridSource;
  TTestFormHost form(nullptr);
  form.DataSource = &windowSource;
  auto* panel = new TProviderPanel(&form);
  TTestControl* inPanel = NewTestControl(&form, "Edit");
  // Owner and parent differ: the form owns the control, but the walk follows the parents and meets
  // the panel first.
  inPanel->setParent(panel);
  TTestControl* onForm = NewTestControl(&form, "Edit");
  EXPECT_EQ(GetControlDataSource(onForm), &windowSource);
  // A provider without a source still ends the walk.
  EXPECT_EQ(GetControlDataSource(inPanel), nullptr);
  panel->Source = &gridSource;
  EXPECT_EQ(GetControlDataSource(inPanel), &gridSource);
  // Without owner or parent there is no window to fall back on, and nothing else frees the
  // control, hence the delete below.
  TTestControl* loose = NewTestControl(nullptr, "Edit");
  EXPECT_EQ(GetControlDataSource(loose), nullptr);
  delete loose;
  EXPECT_EQ(GetControlDataSource(nullptr), nullptr);
}

TEST_F(HldDataRoutinesTest, ANameInTheTablesScopeIsRefused) {
  TTestDataSet& data = Opened("Kunden");
  TDataSource source;
  source.SetDataSet(&data);
  EXPECT_TRUE(NameInTableScope(&source, "Name"));
  EXPECT_FALSE(NameInTableScope(&source, "Kundenname"));
  EXPECT_FALSE(NameInTableScope(nullptr, "Name"));

  InstallHldDataRoutines();
  TScriptedMessageBoxes boxes;
  TTestFormHost form(nullptr);
  form.DataSource = &source;
  TTestControl* control = NewTestControl(&form, "Edit");
  boxes.Answer(IDOK);
  // True means the control dealt with the value itself, here by refusing it; the false further
  // down leaves the assignment to the inspector.
  EXPECT_TRUE(control->SetPropertyValue("HldName", "Name"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(boxes.Boxes()[0].Text, u"Es gibt bereits einen Bezeichner mit diesem Namen: 'Name'");
  // A name the table does not know is the inspector's to assign.
  EXPECT_FALSE(control->SetPropertyValue("HldName", "Kundenname"));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  SetControlDataSourceFinder(nullptr);
}
