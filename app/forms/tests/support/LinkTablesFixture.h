// The fixture of the tests of the lookup and relation edits: a customer
// table and an order table that links to it, with the controls' classes
// registered and every text 13 pixels high.
#pragma once

#include <gtest/gtest.h>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"

// Kunde (Meier, Schulz; its records named by Name, an index on Name) and
// Auftrag with the link Kunde, the relation Empfaenger to Kunde and a note;
// order 1 links to Schulz (record 2).  The table components of both are open in the
// database "Db", Source shows Auftrag, and the controls sit on Form.
class LinkTablesFixture : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    MakeTable("Kunde", {{"Id", ctRecordId, 1, 0, "$Name"}, {"Name", ctString, 40, Nullable}},
              {{{"Name", "Meier"}}, {{"Name", "Schulz"}}}, {{false, "NachName", "Name"}});
    MakeTable("Auftrag",
              {{"Id", ctRecordId, 1},
               {"Nr", ctLongInt, 0, Nullable},
               {"Kunde", ctLink, 0, Nullable, "Kunde"},
               {"Empfaenger", ctRelation, 0, Nullable, "Kunde"},
               {"Notiz", ctString, 20, Nullable}},
              {{{"Nr", "1"}, {"Kunde", "2"}}});
    Database();
    Customers = &Table("Kunde");
    Customers->Open();
    Orders = &Table("Auftrag");
    Orders->Open();
    Source.SetDataSet(Orders);
    Form = new TTestFormHost(nullptr);
    Form->resize(400, 300);
  }
  void TearDown() override {
    delete Form;
    Source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }
  TFixedFontMetrics Metrics{13};
  KdbDataSet::TKdbTable* Customers = nullptr;
  KdbDataSet::TKdbTable* Orders = nullptr;
  TDataSource Source;
  TTestFormHost* Form = nullptr;
};

