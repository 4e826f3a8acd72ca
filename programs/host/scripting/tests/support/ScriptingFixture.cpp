/*
 * Builds the world a scripting test runs in and implements the longer calls of the logging
 * renderer. SetUp registers the language modules and host, creates and opens the database, and
 * only then opens the scripting host on it; TearDown undoes this in reverse. Modules and tables
 * made by the helpers belong either to the given owner or to the fixture's component list.
 */
#include "programs/host/scripting/tests/support/ScriptingFixture.h"

#include <fstream>

#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"

void TLoggingRenderer::BeginDoc() {
  // Raised before logging, so a failed start leaves no "BeginDoc" line in Calls.
  if (FailBeginDoc) throw EInOutError("Kein Platz", 112);
  Log("BeginDoc");
}

void TLoggingRenderer::SetFontName(const std::u16string& Name) {
  FFontName = Name;
  Log("SetFontName \"" + WideToUtf8(Name) + "\"");
}

void TLoggingRenderer::TextOut(const std::u16string& Text) { Log("TextOut \"" + WideToUtf8(Text) + "\""); }

bool TLoggingRenderer::DrawGraphic(const uint8_t*, size_t Count, int32_t Kind, int32_t Width, int32_t Height) {
  if (Kind == 99) throw Exception(std::string("damaged picture"));
  Log("DrawGraphic " + std::to_string(Count) + " " + std::to_string(Kind) + " " + std::to_string(Width) + " " +
      std::to_string(Height));
  return true;
}

void ScriptingTest::SetUp() {
  DataSetTest::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
  // here before the folder and database are used.
  if (HasFatalFailure()) return;
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  MakeTable("Kunde", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", "Meier"}}, {{"Nr", "2"}, {"Name", "Adler"}}, {{"Nr", "3"}, {"Name", "Zander"}}});
  FDatabase = &Database("Db");
  FDatabase->Open();
  FHost = std::make_unique<TKdbEasyScripting>();
  FHost->SetDatabaseName("Db");
  FHost->SetSearchPaths(Folder());
  FHost->Open();
}

void ScriptingTest::TearDown() {
  // Components go first because the modules among them hold a plain pointer to the host.
  FComponents.clear();
  FHost.reset();
  ResetKdbLanguageHost();
  ResetKdbLanguageModules();
  DataSetTest::TearDown();
}

std::string ScriptingTest::WriteFile(const std::string& Name, const std::vector<std::string>& Lines) {
  const std::string path = Folder() + "/" + Name;
  std::ofstream file(path, std::ios::binary);
  // Binary mode keeps the written CR LF as it is; the UTF-8 text of the test is stored in the ANSI
  // code page.
  for (const std::string& line : Lines) file << Utf8ToAnsi(line) << "\r\n";
  return path;
}

TKdbEasyModule& ScriptingTest::Module(const std::string& Name, TComponent* Owner) {
  auto module = std::make_unique<TKdbEasyModule>(Owner);
  module->SetFileName(Folder() + "/" + Name);
  module->SetScripting(FHost.get());
  // Taken before the pointer is released or moved, since both leave it null; the object itself
  // stays where it is.
  TKdbEasyModule& result = *module;
  if (Owner) {
    module.release();
  } else {
    FComponents.push_back(std::move(module));
  }
  return result;
}

KdbDataSet::TKdbTable& ScriptingTest::Customers(TComponent* Owner) {
  auto table = std::make_unique<KdbDataSet::TKdbTable>(Owner);
  table->SetDatabaseName("Db");
  table->SetTableName("Kunde");
  table->Open();
  KdbDataSet::TKdbTable& result = *table;
  if (Owner) {
    table.release();
  } else {
    FComponents.push_back(std::move(table));
  }
  return result;
}
