// The sample project made once for a test suite in a scratch folder, its
// database "Muster" open and its customers and orders opened for each test.
// The tests leave the sample as they found it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"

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

  static inline std::string SampleRoot;
  std::string Sample;
  KdbDataSet::TKdbDatabase Database;
  KdbDataSet::TKdbTable Customers;
  KdbDataSet::TKdbTable Orders;
};
