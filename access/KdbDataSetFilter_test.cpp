/*
 * Runs filters, find calls, locating, lookups, key searches and master-detail links on small
 * tables and compares the records or German messages that result. The fixtures build on one
 * another: customers first, then orders that refer to them, then the same data seen through table
 * components. Most checks walk a dataset from First to Eof and collect a column, so they test the
 * visible view and leave the dataset at its end. In the customer table the record number equals
 * Nr, which lets a test use either.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/data/tests/support/MemoryDataSet.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"

namespace {

// A dataset that is no table component and follows a master data source,
// for the chain checks.
class TFollowingDataSet : public KdbDataSet::TKdbDataSet {
public:
  // Null until a test sets it, which ends the chain of masters at this dataset.
  TDataSource* Master = nullptr;
  TDataSource* GetDataSource() override { return Master; }
};

class KdbDataSetFilterTest : public DataSetTest {
protected:
  // "Kunde": Nr, Name (one empty), indexed by name.
  void MakeCustomers() {
    // The records lie in neither alphabetical nor index order: by number they run Meier, Adler,
    // empty, Schulz, Bauer, by name Adler, Bauer, Meier, Schulz. A result therefore tells which
    // order the view followed.
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 20, Nullable}},
              {{{"Nr", "1"}, {"Name", "Meier"}},
               {{"Nr", "2"}, {"Name", "Adler"}},
               {{"Nr", "3"}},
               {{"Nr", "4"}, {"Name", "Schulz"}},
               {{"Nr", "5"}, {"Name", "Bauer"}}},
              {{false, "ByName", "Name"}});
    Database();
  }

  // Moves the dataset: afterwards it stands at the end, and a test that needs a position must set
  // one. The record without a name contributes an empty string.
  static std::vector<std::string> Names(TDataSet& DataSet) {
    std::vector<std::string> names;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) names.push_back(DataSet.FieldByName("Name")->AsString());
    return names;
  }


  // Accepts names beginning with a letter after "B".
  static void LateNames(TDataSet* DataSet, bool& Accept) {
    const std::string name = DataSet->FieldByName("Name")->AsString();
    // The empty name must be refused before its first character is read. Of the customers only
    // Meier and Schulz pass; 'B' itself is not greater than 'B', so Bauer fails.
    Accept = !name.empty() && name[0] > 'B';
  }
};

TEST_F(KdbDataSetFilterTest, AFilterTextMarksOnceWhenFilteredIsSwitchedOn) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  // Not filtered: only stored, the marks are computed later.
  dataSet.SetFilter("$Nr > 2");
  EXPECT_FALSE(dataSet.FilterApplied());
  EXPECT_EQ(dataSet.FilterTextW(), u"$Nr > 2");
  // No marks yet: the setter has only stored the text, and the view still shows all five records.
  EXPECT_EQ(KdbGetMarkCount(dataSet.Cursor()), 0);
  EXPECT_EQ(Names(dataSet).size(), 5u);
  dataSet.SetFiltered(true);
  EXPECT_TRUE(dataSet.FilterApplied());
  EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"", "Schulz", "Bauer"}));
  std::string index;
  // While the view is restricted to marks, the engine reports the marks as the current index,
  // which shows that the filter works through them.
  dataSet.GetCurrentIndexName(index);
  EXPECT_EQ(index, "Markierung");
  // Cleared while filtered: all records again, the marks stay.
  dataSet.SetFilter("");
  EXPECT_EQ(Names(dataSet).size(), 5u);
  // The three marks are those of "$Nr > 2"; an empty text only opens the view and starts no
  // marking.
  EXPECT_EQ(KdbGetMarkCount(dataSet.Cursor()), 3);
  // The new marks replace the old ones. If they were added, records 3 to 5 would still be in the
  // result.
  dataSet.SetFilter("$Nr < 3");
  EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"Meier", "Adler"}));
  dataSet.SetFiltered(false);
  EXPECT_EQ(Names(dataSet).size(), 5u);
}

// Text, options and the filtered flag are all set before Open here, so the setters only store them
// and the filter takes effect with the opening.
TEST_F(KdbDataSetFilterTest, FilterOptionsGoToTheEngine) {
  MakeCustomers();
  struct TCase {
    std::string Filter;
    TFilterOptions Options;
    std::vector<std::string> Names;
  };
  // The cases come in pairs that share a text and differ in one option: case decides whether
  // 'schulz' finds Schulz, and with foNoPartialCompare the star no longer stands for the rest of
  // the name.
  const std::vector<TCase> cases = {
      {"$Name = 'schulz'", 0, {}},
      {"$Name = 'schulz'", foCaseInsensitive, {"Schulz"}},
      {"$Name = 'Sch*'", 0, {"Schulz"}},
      {"$Name = 'Sch*'", foNoPartialCompare, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter + " " + std::to_string(c.Options));
    TTestDataSet& dataSet = DataSet("Kunde");
    dataSet.SetFilter(c.Filter);
    dataSet.SetFilterOptions(c.Options);
    dataSet.SetFiltered(true);
    dataSet.Open();
    EXPECT_EQ(Names(dataSet), c.Names);
  }
}

TEST_F(KdbDataSetFilterTest, OnFilterRecordShowsAndCountsTheAcceptedRecordsOnly) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  // No filter text is set, so no marks are involved and the event alone decides what is visible.
  dataSet.SetOnFilterRecord(LateNames);
  dataSet.SetFiltered(true);
  EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"Meier", "Schulz"}));
  dataSet.First();
  dataSet.Next();
  // Counting has to ask the event for the records, yet must not move the dataset: the next check
  // still finds it on Schulz.
  EXPECT_EQ(dataSet.RecordCount(), 2);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Schulz");
  // Bauer follows Schulz but is refused, so this step runs to the end.
  dataSet.Next();
  EXPECT_TRUE(dataSet.Eof());
  // The event stays assigned but no longer counts.
  dataSet.SetFiltered(false);
  EXPECT_EQ(dataSet.RecordCount(), 5);
  // On top of the marks of a filter text: Meier is not marked.
  dataSet.SetFilter("$Nr > 1");
  dataSet.SetFiltered(true);
  // "$Nr > 1" marks records 2 to 5, and the event accepts 1 and 4; only Schulz satisfies both.
  EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"Schulz"}));
  EXPECT_EQ(dataSet.RecordCount(), 1);
}

TEST_F(KdbDataSetFilterTest, FindFollowsTheMarksOfAFilterTextAlsoWhenNotFiltered) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.SetFilter("$Nr > 2");
  // The two rounds take different paths through FindRecord: without the filter it steps through
  // the marks itself, with it the view is already restricted. Both must find the same records.
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    dataSet.SetFiltered(filtered);
    std::vector<int32_t> found;
    // In the first round nothing has been marked before this call; FindFirst computes the marks.
    for (bool more = dataSet.FindFirst(); more; more = dataSet.FindNext()) found.push_back(dataSet.GetRecordNumber());
    EXPECT_EQ(found, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_TRUE(dataSet.FindLast());
    EXPECT_EQ(dataSet.GetRecordNumber(), 5);
    EXPECT_TRUE(dataSet.FindPrior());
    EXPECT_EQ(dataSet.GetRecordNumber(), 4);
  }
  // Not filtered, the view itself still shows every record.
  dataSet.SetFiltered(false);
  EXPECT_EQ(Names(dataSet).size(), 5u);
}

TEST_F(KdbDataSetFilterTest, FindWalksTheViewWithAndWithoutFilter) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    dataSet.SetFiltered(filtered);
    // The first round has neither text nor event, so each record is a hit. In the second LateNames
    // leaves records 1 and 4.
    dataSet.SetOnFilterRecord(filtered ? TFilterRecordEvent(LateNames) : TFilterRecordEvent());
    const std::vector<int32_t> all = filtered ? std::vector<int32_t>{1, 4} : std::vector<int32_t>{1, 2, 3, 4, 5};
    std::vector<int32_t> forward;
    for (bool found = dataSet.FindFirst(); found; found = dataSet.FindNext()) {
      EXPECT_TRUE(dataSet.Found());
      forward.push_back(dataSet.GetRecordNumber());
    }
    EXPECT_EQ(forward, all);
    // The loop ended with a failed FindNext, which clears Found but brings the cursor back to the
    // active record.
    EXPECT_FALSE(dataSet.Found());
    // The position stays on the last record found.
    EXPECT_EQ(dataSet.GetRecordNumber(), all.back());
    std::vector<int32_t> backward;
    for (bool found = dataSet.FindLast(); found; found = dataSet.FindPrior()) backward.push_back(dataSet.GetRecordNumber());
    // Searching backward from the end must give the same hits in reverse, so both directions judge
    // records alike.
    EXPECT_EQ(backward, std::vector<int32_t>(all.rbegin(), all.rend()));
  }
}

TEST_F(KdbDataSetFilterTest, LocateBuildsConditionsByFieldType) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  struct TCase {
    std::string Fields;
    TVariant Values;
    TLocateOptions Options;
    int32_t RecNo;  // 0: not found
  };
  // "Sch" finds Schulz only when loPartialKey turns it into "Sch*"; the same option leaves the
  // number 5 exact. Null asks for an undefined name and finds record 3. In "Nr; Name" the blank is
  // trimmed, and both terms must hold for one record: 2 and Meier belong to different ones.
  const std::vector<TCase> cases = {
      {"Name", TVariant(u"Schulz"), 0, 4},
      {"Name", TVariant(u"schulz"), loCaseInsensitive, 4},
      {"Name", TVariant(u"Sch"), loPartialKey, 4},
      {"Name", TVariant(u"Sch"), 0, 0},
      {"Name", TVariant::Null(), 0, 3},
      {"Nr", TVariant(int32_t(5)), loPartialKey, 5},
      {"Nr; Name", TVariant::ArrayOf({TVariant(int32_t(2)), TVariant(u"Adler")}), 0, 2},
      {"Nr;Name", TVariant::ArrayOf({TVariant(int32_t(2)), TVariant(u"Meier")}), 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields + " " + WideToUtf8(c.Values.IsArray() ? u"[..]" : c.Values.IsNull() ? u"Null" : c.Values.AsWideString()));
    // Gives each case a known start, so that a failed search can be seen to leave the dataset on
    // record 1.
    dataSet.First();
    const bool found = dataSet.Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(found, c.RecNo != 0);
    EXPECT_EQ(dataSet.GetRecordNumber(), c.RecNo ? c.RecNo : 1);
  }
  // The name is resolved while the condition is being built, so the error comes before the engine
  // is asked.
  EXPECT_THROW(dataSet.Locate("Unbekannt", TVariant(int32_t(1)), 0), EDatabaseError);
}

// Filters and searches built from the fields' own texts find their
// records also with letters beyond ASCII, in values and in field names: the
// filter is single-byte text, as the field texts are.
TEST_F(KdbDataSetFilterTest, FiltersAndSearchesFromFieldTextsFindUmlautsAndTheEuroSign) {
  // The column name itself contains a letter beyond ASCII, so the condition is tested on both
  // sides of the equals sign.
  const std::string street = Utf8ToAnsi("Straße");
  MakeTable("Adresse", {{"Nr", ctLongInt, 0, Nullable}, {street, ctString, 20, Nullable}},
            {{{"Nr", "1"}, {street, Utf8ToAnsi("Müller")}},
             {{"Nr", "2"}, {street, Utf8ToAnsi("Straße")}},
             {{"Nr", "3"}, {street, Utf8ToAnsi("€")}},
             {{"Nr", "4"}, {street, "Meier"}}});
  Database();
  TTestDataSet& dataSet = Opened("Adresse");
  // Record 4 is never sought; it is there so that a filter or search that matches too much would
  // be noticed.
  for (int32_t nr = 1; nr <= 3; ++nr) {
    SCOPED_TRACE(nr);
    dataSet.SetFiltered(false);
    ASSERT_TRUE(dataSet.Locate("Nr", TVariant(nr), 0));
    // The text is taken from the field and put into the filter unchanged, as a program building
    // its filter from shown values would do.
    const std::string text = dataSet.FieldByName(street)->AsString();
    dataSet.SetFilter("$" + street + " = '" + text + "'");
    // The text is widened for the engine and narrowed again for this property; it must come back
    // byte for byte.
    EXPECT_EQ(dataSet.Filter(), "$" + street + " = '" + text + "'");
    dataSet.SetFiltered(true);
    EXPECT_EQ(Integers(dataSet, "Nr"), std::vector<int32_t>{nr});
    dataSet.SetFiltered(false);
    // Moves to record 4, which matches none of the texts, so the following Locate has to move to
    // succeed.
    dataSet.Last();
    EXPECT_TRUE(dataSet.Locate(street, TVariant(text), 0));
    EXPECT_EQ(dataSet.FieldByName("Nr")->AsInteger(), nr);
  }
}

// A filter the SQL parser refuses is reported in German: what was expected
// and where, row and column of the filter text.
TEST_F(KdbDataSetFilterTest, AFaultyFilterNamesWhatWasExpectedAndWhereInGerman) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  struct Case {
    std::string Filter;
    std::string Message;
  };
  const Case cases[] = {
      {"$Nr = ", "Setze Filter: Ungültige Suchbedingung. \"<identifier>\" erwartet in Zeile 1, Spalte 7"},
      {"$Nr > 1 and\n $Nr < 3 )", "Setze Filter: Ungültige Suchbedingung. \"<end of statement>\" erwartet in Zeile 2, Spalte 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    // Storing a faulty text raises nothing, as the dataset is not filtered; the engine sees it
    // only when the filter is switched on. That attempt fails and leaves the dataset unfiltered,
    // so the next case can use the same dataset.
    dataSet.SetFilter(c.Filter);
    EXPECT_EQ(Raised([&] { dataSet.SetFiltered(true); }), c.Message);
  }
}

TEST_F(KdbDataSetFilterTest, LocateWithOnFilterRecordTakesTheFirstAcceptedHit) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  // Only Schulz sorts at or after "N", so the hits before it must be passed over.
  dataSet.SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
    Accept = DataSet->FieldByName("Name")->AsString() >= "N";
  });
  dataSet.SetFiltered(true);
  // Every named customer matches; Schulz is the first one accepted.
  EXPECT_TRUE(dataSet.Locate("Name", TVariant(u""), loPartialKey));
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Schulz");
  // The engine finds Adler, but the event refuses it. The marks of the previous search have to be
  // cleared first: Schulz would otherwise still be marked, be accepted and count as a hit.
  EXPECT_FALSE(dataSet.Locate("Name", TVariant(u"Adler"), 0));
}

TEST_F(KdbDataSetFilterTest, LookupLeavesPositionAndBuffersAlone) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  // With several rows shown, a lookup that disturbed the row buffers would be noticed in the
  // checks at the end.
  ShowRows(dataSet, 3);
  dataSet.First();
  dataSet.Next();
  const TVariant result = dataSet.Lookup("Name", TVariant(u"Bauer"), "Nr");
  EXPECT_EQ(result.AsInteger(), 5);
  // Two result fields give an array in the order they were named, so element 1 is the name.
  const TVariant both = dataSet.Lookup("Nr", TVariant(int32_t(4)), "Nr;Name");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(WideToUtf8(both.Element(1).AsWideString()), "Schulz");
  EXPECT_TRUE(dataSet.Lookup("Name", TVariant(u"Niemand"), "Nr").IsEmpty());
  // The lookups sent the cursor to records 5 and 4, but the active row is still the one chosen
  // before them.
  EXPECT_EQ(dataSet.GetRecordNumber(), 2);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
  EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
  // The step must start from the active record 2, not from a record a lookup visited.
  dataSet.Next();
  EXPECT_EQ(dataSet.GetRecordNumber(), 3);
}

TEST_F(KdbDataSetFilterTest, KeySearchesInAnIndex) {
  MakeCustomers();
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.SetKey();
  EXPECT_EQ(dataSet.State(), TDataSetState::dsSetKey);
  // In the key state the assignment goes into the key buffer; the table's record is not changed.
  dataSet.FieldByName("Name")->SetAsString("Schulz");
  // The search itself ends the key state, as the next check shows, so each further search begins
  // with SetKey.
  EXPECT_TRUE(dataSet.GotoKeyIn("ByName"));
  EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dataSet.GetRecordNumber(), 4);

  dataSet.SetKey();
  dataSet.FieldByName("Name")->SetAsString("Schmidt");
  // The index holds no such key, and a neighbouring one does not count for GotoKeyIn.
  EXPECT_FALSE(dataSet.GotoKeyIn("ByName"));

  dataSet.SetKey();
  EXPECT_EQ(Raised([&] { dataSet.GotoKeyIn(""); }), "GotoKey benötigt einen aktiven Index");

  // Nearest: the next key, and past the last key the last record.
  dataSet.SetKey();
  // In the index "Mo" falls between Meier and Schulz, so the nearest key is the following one,
  // Schulz.
  dataSet.FieldByName("Name")->SetAsString("Mo");
  dataSet.GotoNearestIn("ByName");
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Schulz");
  dataSet.SetKey();
  dataSet.FieldByName("Name")->SetAsString("Zz");
  dataSet.GotoNearestIn("ByName");
  // The last record is that of the view, which runs by number here: Bauer with 5, although Schulz
  // has the last key of the index.
  EXPECT_EQ(dataSet.GetRecordNumber(), 5);

  // Post and Cancel end the key state.
  for (bool post : {true, false}) {
    dataSet.SetKey();
    if (post)
      dataSet.Post();
    else
      dataSet.Cancel();
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
  }
}

class KdbDataSetMasterTest : public KdbDataSetFilterTest {
protected:
  // Customer 1 has orders 10 and 12, customer 2 has 11 and 14. Order 13 has no customer and 16
  // holds 0, to tell an undefined key from a zero. Id 15 is left free for the tests that insert.
  void MakeOrders() {
    MakeCustomers();
    MakeTable("Auftrag", {{"Id", ctLongInt, 0, Nullable}, {"KNr", ctLongInt, 0, Nullable}},
              {{{"Id", "10"}, {"KNr", "1"}},
               {{"Id", "11"}, {"KNr", "2"}},
               {{"Id", "12"}, {"KNr", "1"}},
               {{"Id", "13"}},
               {{"Id", "14"}, {"KNr", "2"}},
               {{"Id", "16"}, {"KNr", "0"}}});
  }

  static std::vector<int32_t> Ids(TDataSet& DataSet) { return Integers(DataSet, "Id"); }
};

TEST_F(KdbDataSetMasterTest, AFieldMasterShowsTheDetailsOfItsRecordOnly) {
  MakeOrders();
  TTestDataSet& master = Opened("Kunde");
  TTestDataSet& detail = Opened("Auftrag");
  master.First();
  EXPECT_EQ(detail.MasterCondition(master, "Nr", "KNr"), u"$KNr = 1");
  // Linking directly like this fixes the details for the master's present record; the test has to
  // link again after each move of the master.
  detail.LinkToFieldMaster(master, "Nr", "KNr", "", "Auftrag");
  detail.First();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{10, 12}));
  // From A to B: B's records only.
  master.Next();
  detail.LinkToFieldMaster(master, "Nr", "KNr", "", "Auftrag");
  detail.First();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{11, 14}));
  // An unassigned master key: the details whose field is undefined, not
  // the one that holds 0.
  master.Edit();
  // The key is cleared only in the record being edited, and the condition is built from that
  // state. Cancel below drops the change.
  master.FieldByName("Nr")->Clear();
  EXPECT_EQ(detail.MasterCondition(master, "Nr", "KNr"), u"not $KNr");
  detail.LinkToFieldMaster(master, "Nr", "KNr", "", "Auftrag");
  detail.First();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{13}));
  master.Cancel();
  // Both faults are found while the condition is built: no master field named, and a detail field
  // that does not exist.
  EXPECT_EQ(Raised([&] { detail.MasterCondition(master, "", "KNr"); }),
            "Für MasterFields muss ein Wert angegeben werden");
  EXPECT_EQ(Raised([&] { detail.MasterCondition(master, "Nr", "Fehlt"); }),
            "Dieser Feldtyp kann nicht für eine Master-Detail Relation verwendet werden");
}

// A detail field whose name has an umlaut: the condition names it in the
// field's single-byte text, as the engine knows the column.
TEST_F(KdbDataSetMasterTest, ADetailFieldWithAnUmlautInItsNameLinks) {
  MakeCustomers();
  const std::string buyer = Utf8ToAnsi("Käufer");
  MakeTable("Kauf", {{"Id", ctLongInt, 0, Nullable}, {buyer, ctLongInt, 0, Nullable}},
            {{{"Id", "20"}, {buyer, "1"}}, {{"Id", "21"}, {buyer, "2"}}, {{"Id", "22"}, {buyer, "1"}}});
  TTestDataSet& master = Opened("Kunde");
  TTestDataSet& detail = Opened("Kauf");
  master.First();
  // The condition is wide text, so the single-byte column name must have been widened with its
  // umlaut intact.
  EXPECT_EQ(detail.MasterCondition(master, "Nr", buyer), u"$K\u00e4ufer = 1");
  detail.LinkToFieldMaster(master, "Nr", buyer, "", "Kauf");
  detail.First();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{20, 22}));
}

TEST_F(KdbDataSetMasterTest, InsertingIntoADetailTakesTheMastersValues) {
  MakeOrders();
  TTestDataSet& master = Opened("Kunde");
  TTestDataSet& detail = Opened("Auftrag");
  master.First();
  master.Next();
  detail.Append();
  // The lists are paired by position: Nr goes to KNr, and Name is meant for a field the detail
  // lacks. That pair is passed over without an error. The master stands on record 2, hence the
  // expected value.
  detail.FillDetailFields(master, "Nr;Name", "KNr;Unbekannt");
  detail.FieldByName("Id")->SetAsInteger(15);
  detail.Post();
  EXPECT_EQ(detail.FieldByName("KNr")->AsInteger(), 2);
}

TEST_F(KdbDataSetMasterTest, AMasterWhoseChainReachesTheDetailIsRefused) {
  MakeOrders();
  // A follows B, B follows C: C may not follow A, nor itself.
  TFollowingDataSet a, b, c;
  TDataSource sourceA, sourceB, sourceC, other;
  sourceA.SetDataSet(&a);
  sourceB.SetDataSet(&b);
  sourceC.SetDataSet(&c);
  // Each dataset names its master through a source. From A the chain runs over B to C, so offering
  // A or B to C would close a ring, and offering C to itself would be the shortest one.
  a.Master = &sourceB;
  b.Master = &sourceC;
  const std::string circular = "Zirkuläre Datenverknüpfung ist nicht erlaubt";
  EXPECT_EQ(Raised([&] { c.CheckMasterSource(&sourceA); }), circular);
  EXPECT_EQ(Raised([&] { c.CheckMasterSource(&sourceB); }), circular);
  EXPECT_EQ(Raised([&] { c.CheckMasterSource(&sourceC); }), circular);
  // C has no master, so the chain ends without reaching A. A source without a dataset and no
  // source at all end it at once.
  EXPECT_EQ(Raised([&] { a.CheckMasterSource(&sourceC); }), "");
  EXPECT_EQ(Raised([&] { a.CheckMasterSource(&other); }), "");
  EXPECT_EQ(Raised([&] { a.CheckMasterSource(nullptr); }), "");
}

}  // namespace

namespace {

// Uses the same data through TKdbTable, which is linked by its properties instead of by direct
// calls.
class KdbTableMasterTest : public KdbDataSetMasterTest {};

TEST_F(KdbTableMasterTest, ADetailFollowsAFieldMaster) {
  MakeOrders();
  // A master of the class library that is no table component.
  TMemoryDataSet master;
  master.AddColumn("Nr", ftInteger);
  master.Open();
  for (int32_t nr : {1, 2}) {
    master.Append();
    master.FieldByName("Nr")->SetAsInteger(nr);
    master.Post();
  }
  TDataSource source;
  source.SetDataSet(&master);
  KdbDataSet::TKdbTable& detail = Table("Auftrag");
  // The link is described completely before the detail is opened.
  detail.SetMasterFields("Nr");
  detail.SetDetailFields("KNr");
  detail.SetMasterSource(&source);
  detail.Open();
  // Moving the master is enough: the detail follows through the data source, with no call on the
  // detail itself.
  master.First();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{10, 12}));
  master.Next();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{11, 14}));
  // An unassigned master key.
  master.Append();
  // The appended master record has no Nr yet, so the detail shows order 13, whose customer is
  // undefined, and not order 16 with its 0.
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{13}));
  master.Cancel();
  master.First();
  master.Next();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{11, 14}));
  // A new detail record takes the master's key.
  detail.Append();
  detail.FieldByName("Id")->SetAsInteger(15);
  // Checked before Post: the key is already in the new record while it is being edited.
  EXPECT_EQ(detail.FieldByName("KNr")->AsInteger(), 2);
  detail.Post();
  EXPECT_EQ(Ids(detail), (std::vector<int32_t>{11, 14, 15}));
  // Without the master all records again.
  source.SetEnabled(false);
  // The six orders of the fixture and the one inserted above.
  EXPECT_EQ(Ids(detail).size(), 7u);
}

TEST_F(KdbTableMasterTest, KeySearchesNeedTheIndexName) {
  MakeCustomers();
  KdbDataSet::TKdbTable& table = Table("Kunde");
  table.Open();
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Bauer");
  // No index name is set yet. The message carries the component's name in front.
  EXPECT_EQ(Raised([&] { table.GotoKey(); }), "Tab1: GotoKey benötigt einen aktiven Index");
  table.SetIndexName("ByName");
  // The failed search has already ended the key state, so the key must be entered again.
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Bauer");
  EXPECT_TRUE(table.GotoKey());
  EXPECT_EQ(table.GetRecordNumber(), 5);
  table.SetKey();
  table.FieldByName("Name")->SetAsString("Zz");
  table.GotoNearest();
  // "Zz" lies past the last key. With ByName as the table's index the view ends with Schulz, not
  // with record 5 as in a view by number.
  EXPECT_EQ(table.FieldByName("Name")->AsString(), "Schulz");
}

TEST_F(KdbTableMasterTest, ARingOfMastersIsRefused) {
  MakeOrders();
  // Three components on one table are enough, since the check concerns the links between datasets
  // and not their records.
  KdbDataSet::TKdbTable& a = Table("Auftrag");
  KdbDataSet::TKdbTable& b = Table("Auftrag");
  KdbDataSet::TKdbTable& c = Table("Auftrag");
  TDataSource sourceA, sourceB, sourceC;
  sourceA.SetDataSet(&a);
  sourceB.SetDataSet(&b);
  sourceC.SetDataSet(&c);
  a.SetMasterSource(&sourceB);
  b.SetMasterSource(&sourceC);
  EXPECT_EQ(Raised([&] { c.SetMasterSource(&sourceA); }), "Tab3: Zirkuläre Datenverknüpfung ist nicht erlaubt");
  // The refused source has not been stored, so the chain from A to C stays open.
  EXPECT_EQ(c.MasterSource(), nullptr);
}

}  // namespace
