// The sample project made once for a test suite in a scratch folder, its
// database "Muster" open and its customers and orders opened for each test.
// The tests leave the sample as they found it.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "app/designers/HldTableLinkDlg.h"

class SampleTablesTest : public AccessTest {
protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/kdb_sample_tables_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    SampleRoot = pattern;
    const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + SampleRoot + "/Muster' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(SampleRoot); }

  void SetUp() override {
    AccessTest::SetUp();
    Sample = SampleRoot + "/Muster";
    Database.SetDatabaseName("Muster");
    Database.SetLocation(Sample + "/Daten");
    Database.Open();
    Customers.SetTableName("Kunde");
    Orders.SetTableName("Auftrag");
    for (KdbDataSet::TKdbTable* table : {&Customers, &Orders}) {
      table->SetDatabaseName("Muster");
      table->Open();
    }
  }
  void TearDown() override {
    Customers.Close();
    Orders.Close();
    Database.Close();
    AccessTest::TearDown();
  }

  // Adds the link of the orders' KundeNr to the customers' Nr in the
  // prepared Dialog, through its boxes as a user chooses.
  static void AddOrdersToCustomersLink(THldTableLinkDialog& Dialog) {
    Dialog.TableA->setCurrentIndex(Dialog.TableA->findText("Auftrag"));
    Dialog.TableChosen(0);
    Dialog.ColumnA->setCurrentText("KundeNr");
    Dialog.TableB->setCurrentIndex(Dialog.TableB->findText("Kunde"));
    Dialog.TableChosen(1);
    Dialog.ColumnB->setCurrentText("Nr");
    Dialog.AddButton->click();
  }

  static inline std::string SampleRoot;
  std::string Sample;
  KdbDataSet::TKdbDatabase Database;
  KdbDataSet::TKdbTable Customers;
  KdbDataSet::TKdbTable Orders;
};
