/*
 * Tests the scripting host and the module component at the points where no program has to be
 * compiled. The first tests follow the host's link to a database: found by name, required to be
 * connected on opening, and dropped when the database is destroyed. The others check what a module
 * refuses or answers without a file name, a file or a host. Most failures are compared by their
 * exact message through the fixture's Raised, which gives an empty text when nothing is thrown.
 */
#include "language/host/scripting/KdbEasyModule.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "access/KdbDataSetErrors.h"
#include "language/host/scripting/tests/support/ScriptingFixture.h"
#include "language/modules/printout/PrintSlots.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"

using namespace KdbDataSet;

namespace {

using TLines = std::vector<std::string>;

std::string MessageOf(const Exception& E) { return WideToUtf8(E.Message()); }

// --- Opening -----------------------------------------------------------------------------

TEST_F(ScriptingTest, OpenNeedsAConnectedDatabaseAndASecondOpenDoesNothing) {
  TKdbEasyScripting host;
  host.SetDatabaseName("Nirgends");
  EXPECT_EQ(Raised([&] { host.Open(); }), "Scripting needs valid database");
  EXPECT_FALSE(host.IsOpen());
  Database("Zu");
  // The database exists now but has not been opened, so the next failure is about the connection
  // and no longer about the name.
  host.SetDatabaseName("zu");  // found ignoring case
  // Written out instead of using Raised so that the exception's type is checked along with its
  // message.
  try {
    host.Open();
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(MessageOf(e), "Scripting needs connected database");
  }
  EXPECT_FALSE(host.IsOpen());
  EXPECT_EQ(Raised([&] { host.RegisterClass("K", "", {}); }), "EasyScripting not open");

  host.SetDatabaseName("Db");
  host.Open();
  EXPECT_TRUE(host.IsOpen());
  EXPECT_EQ(host.GetSessionHandle(), FDatabase->SessionHandle());
  // The name now matches no database, yet Open raises nothing: an open host returns before it
  // looks the name up.
  host.SetDatabaseName("Nirgends");
  EXPECT_EQ(Raised([&] { host.Open(); }), "");
  EXPECT_EQ(TKdbEasyScripting::ActiveHost(), &host);
}

TEST_F(ScriptingTest, AHostWithoutDatabaseUsesSessionOneAndForgetsADatabaseThatGoesAway) {
  TKdbEasyScripting host;
  EXPECT_EQ(host.GetSessionHandle(), 1);
  auto database = std::make_unique<TKdbDatabase>();
  database->SetDatabaseName("Zwei");
  database->SetLocation(Folder());
  database->Open();
  host.SetDatabaseName("Zwei");
  host.Open();
  EXPECT_EQ(host.GetSessionHandle(), database->SessionHandle());
  // The host is still open and must not keep a dangling pointer; it falls back to session 1.
  database.reset();
  EXPECT_EQ(host.GetSessionHandle(), 1);
}

// --- Module component without the language ----------------------------------------------

TEST_F(ScriptingTest, ModuleTextNeedsAFileNameAndReadsNothingForAMissingFile) {
  TKdbEasyModule module;
  module.SetScripting(FHost.get());
  try {
    module.SetModuleText({"module"});
    ADD_FAILURE() << "no exception";
  } catch (const EEasyModule& e) {
    EXPECT_EQ(MessageOf(e), "You must set a file name before modifying the text.");
  }
  module.SetFileName(Folder() + "/fehlt.mod");
  EXPECT_TRUE(module.ModuleText().empty());
  // Asking for the text of a missing file must not create that file.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/fehlt.mod"));
}

TEST_F(ScriptingTest, AModuleWithoutHostSaysSoAndHasNoSession) {
  TKdbEasyModule module;
  module.SetFileName(Folder() + "/m.mod");
  EXPECT_EQ(module.GetSessionHandle(), 0);
  EXPECT_EQ(Raised([&] { module.Compile(); }), "The module has no scripting host.");
  // A host that goes away leaves the module without one.
  auto host = std::make_unique<TKdbEasyScripting>();
  module.SetScripting(host.get());
  // The module holds no ownership of the host, so destroying the host has to clear the module's
  // pointer.
  host.reset();
  EXPECT_EQ(module.Scripting(), nullptr);
}

}  // namespace
