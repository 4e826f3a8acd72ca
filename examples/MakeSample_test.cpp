#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/reports/HldReport.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbServices.h"
#include "foundation/SessionList.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

struct TRun {
  int Code;
  std::string Output;
};

// Runs the tool on Dir from the current directory WorkDir, with the
// variable settings of Environment ("NAME='value' ..."); its exit code and
// what it printed.
TRun RunMakeSampleIn(const std::string& WorkDir, const std::string& Dir, const std::string& Environment = "") {
  const std::string command = "cd '" + WorkDir + "' && " + Environment + " " + KDB_MAKE_SAMPLE + " '" + Dir + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

int RunMakeSample(const std::string& Dir) { return RunMakeSampleIn("/", Dir).Code; }

// Every record of Table as its column texts joined by "|".
std::vector<std::string> TableRows(TKdbLocalSession& Session, const std::string& Table) {
  std::vector<std::string> rows;
  const int32_t handle = Session.OpenTable(Table, u"", KdbOpenEverything, false, false, false);
  EXPECT_GT(handle, 0) << Table;
  if (handle <= 0) return rows;
  TKdbAccessor& accessor = *Session.GetAccessor(handle);
  for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
    std::string row;
    for (int32_t column = 1; column <= (Table == "Kunde" ? 3 : 4); ++column) {
      std::string text;
      accessor.GetFieldAsString(column, text);
      row += (column > 1 ? "|" : "") + AnsiToUtf8(text);
    }
    rows.push_back(row);
  }
  Session.CloseRelation(handle, false, true);
  return rows;
}

// A session on the project's database; the number it has in the list.
int32_t OpenProjectDatabase(TKdbLocalSession*& Session, const THldProject& Project) {
  std::unique_ptr<TKdbSession> owned = std::make_unique<TKdbLocalSession>();
  Session = static_cast<TKdbLocalSession*>(owned.get());
  const int32_t number = SessionList().Add(owned);
  EXPECT_EQ(0, Session->Open(int16_t(number)));
  Session->SetLocation(Project.GetDatabaseLocation());
  EXPECT_EQ(0, Session->OpenDatabase()) << Session->Services().GetErrorMessage();
  return number;
}

TEST(MakeSampleTest, MakesTheSampleProjectOnceAndLeavesItThen) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  struct stat first;
  ASSERT_EQ(0, stat((dir / "Kunden.kdb").c_str(), &first));
  // 187 bytes; 56 for the two forms; 36 for the report element of Auftrag:
  // its kind (2), "Auftragsliste" (2 + 13) and "Auftragsliste.ber" (2 + 17);
  // 22 for the module element of Kunde: its kind (2), "Kunden" (2 + 6) and
  // "Kunden.mod" (2 + 10); 32 for the job element of Kunde: its kind (2),
  // "Kundenliste" (2 + 11) and "Kundenliste.job" (2 + 15).
  EXPECT_EQ(187 + 56 + 36 + 22 + 32, first.st_size);

  THldProject project;
  project.FileName = dir / "Kunden.kdb";
  project.LoadFromFile();
  EXPECT_EQ("Kunden", project.Name);
  EXPECT_EQ("", project.Database().Name());
  EXPECT_EQ(dir / "Daten/", project.Database().Location());
  EXPECT_EQ("", project.GetMasterPassword());
  ASSERT_EQ(2, project.GetFamilyCount());
  const char* names[] = {"Kunde", "Auftrag"};
  for (int32_t i = 0; i < 2; ++i) {
    const THldProjectFamily& family = *project.GetFamily(i);
    EXPECT_EQ(names[i], family.Name());
    EXPECT_EQ(dir / ("Daten/" + std::string(names[i]) + ".dat"), family.FileName());
    EXPECT_EQ(15, family.Rights().Value());
    EXPECT_FALSE(family.Exclusive());
    EXPECT_EQ(TTablePosition::tpProject, family.Position());
    ASSERT_EQ(i == 0 ? 3 : 2, family.GetElementCount());
    auto* form = dynamic_cast<THldProjectForm*>(family.GetElement(0));
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(std::string(names[i]) + "." + names[i], form->CompleteName());
    EXPECT_EQ(dir / (std::string(names[i]) + ".frm"), form->FileName());
    EXPECT_EQ(0xFEFF, form->Flags());
  }

  RegisterKdbLanguageCore();
  {
    TKdbLocalSession* opened = nullptr;
    const int32_t number = OpenProjectDatabase(opened, project);
    TKdbLocalSession& session = *opened;
    const std::vector<std::string> kunden = TableRows(session, "Kunde");
    ASSERT_EQ(5u, kunden.size());
    EXPECT_EQ("1|Bäckerei Huber|München", kunden[0]);
    const std::vector<std::string> auftraege = TableRows(session, "Auftrag");
    ASSERT_EQ(8u, auftraege.size());
    EXPECT_EQ("101|1|250.00|03.02.2025", auftraege[0]);
    SessionList().Remove(number);
  }
  ResetSessionList();
  ResetKdbLanguageCore();

  // A second run leaves the sample as it is.
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  struct stat second;
  ASSERT_EQ(0, stat((dir / "Kunden.kdb").c_str(), &second));
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
}

// The column names of a form's labels and, in the same order, the columns
// its data elements show with the element type of each.
struct TFormColumns {
  std::vector<std::string> Labels;
  std::vector<std::string> Fields;
};

TFormColumns ReadFormColumns(const std::string& FileName) {
  THldMask form;
  LoadFormFile(form, FileName);
  TFormColumns columns;
  EXPECT_EQ(1, form.GetPageCount());
  for (int32_t p = 0; p < form.GetPageCount(); ++p)
    for (int32_t e = 0; e < form.GetPage(p)->GetElementCount(); ++e) {
      THldMaskElement* element = form.GetPage(p)->GetElement(e);
      if (auto* label = dynamic_cast<THldLabelElement*>(element))
        columns.Labels.push_back(label->Caption);
      else if (auto* field = dynamic_cast<THldMaskField*>(element))
        columns.Fields.push_back(field->DataField + ":" + std::to_string(element->ElementType));
    }
  return columns;
}

// Each table has its default entry form, with an element of the column's
// type for every column.
TEST(MakeSampleTest, EachTableHasItsDefaultEntryForm) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  auto field = [](const char* Name, THldColumnType Type) {
    return std::string(Name) + ":" + std::to_string(ElementTypeForDataType(uint8_t(Type)));
  };
  const TFormColumns kunde = ReadFormColumns(dir / "Kunde.frm");
  EXPECT_EQ((std::vector<std::string>{"Nr", "Name", "Ort", "Notiz", "Bild"}), kunde.Labels);
  EXPECT_EQ((std::vector<std::string>{field("Nr", THldColumnType::Integer), field("Name", THldColumnType::String),
                                      field("Ort", THldColumnType::String), field("Notiz", THldColumnType::Memo),
                                      field("Bild", THldColumnType::Blob)}),
            kunde.Fields);
  // The record numbers stay out of the forms.
  const TFormColumns auftrag = ReadFormColumns(dir / "Auftrag.frm");
  EXPECT_EQ((std::vector<std::string>{"Nr", "KundeNr", "Betrag", "Datum", "Kunde", "Status", "Eilig", "Erfasst",
                                      "Empfaenger"}),
            auftrag.Labels);
  EXPECT_EQ((std::vector<std::string>{field("Nr", THldColumnType::Integer), field("KundeNr", THldColumnType::Integer),
                                      field("Betrag", THldColumnType::Float), field("Datum", THldColumnType::Date),
                                      field("Kunde", THldColumnType::Link), field("Status", THldColumnType::Enum),
                                      field("Eilig", THldColumnType::Boolean), field("Erfasst", THldColumnType::DateTime),
                                      field("Empfaenger", THldColumnType::Relation)}),
            auftrag.Fields);
  EXPECT_NE(ElementTypeForDataType(uint8_t(THldColumnType::String)),
            ElementTypeForDataType(uint8_t(THldColumnType::Date)));
}

// Every order links to the customer its KundeNr names, has a status of the
// enumeration, was taken on its Datum and has receivers among the
// customers; order 102 is the one the input controls' tests look at.
TEST(MakeSampleTest, OrdersHoldLinkStatusFlagTimeAndReceivers) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  RegisterKdbAccess();
  {
    KdbDataSet::TKdbDatabase database;
    database.SetDatabaseName("Muster");
    database.SetLocation(dir / "Daten");
    database.Open();
    KdbDataSet::TKdbTable customers;
    customers.SetDatabaseName("Muster");
    customers.SetTableName("Kunde");
    customers.Open();
    std::map<int32_t, std::string> names;
    for (customers.First(); !customers.Eof(); customers.Next())
      names[customers.FieldByName("Nr")->AsInteger()] = customers.FieldByName("Name")->AsString();
    KdbDataSet::TKdbTable orders;
    orders.SetDatabaseName("Muster");
    orders.SetTableName("Auftrag");
    orders.Open();
    int32_t count = 0, urgent = 0;
    std::set<std::string> states;
    for (orders.First(); !orders.Eof(); orders.Next(), ++count) {
      const int32_t nr = orders.FieldByName("Nr")->AsInteger();
      SCOPED_TRACE(nr);
      EXPECT_EQ(names[orders.FieldByName("KundeNr")->AsInteger()], orders.FieldByName("Kunde")->AsString());
      states.insert(orders.FieldByName("Status")->AsString());
      urgent += orders.FieldByName("Eilig")->AsBoolean();
      const std::string taken = orders.FieldByName("Erfasst")->AsString();
      EXPECT_EQ(orders.FieldByName("Datum")->AsString() + " ", taken.substr(0, 11));
      const std::string receivers = orders.FieldByName("Empfaenger")->AsString();
      EXPECT_FALSE(receivers.empty());
      for (size_t start = 0; start <= receivers.size();) {
        const size_t end = std::min(receivers.find('/', start), receivers.size());
        bool known = false;
        for (const auto& [number, name] : names) known = known || name == receivers.substr(start, end - start);
        EXPECT_TRUE(known) << AnsiToUtf8(receivers);
        start = end + 1;
      }
      if (nr == 102) {
        EXPECT_EQ("Schmidt & Söhne", AnsiToUtf8(orders.FieldByName("Kunde")->AsString()));
        EXPECT_EQ("geliefert", orders.FieldByName("Status")->AsString());
        // An amount shows its cents wherever a control shows the field's own text.
        EXPECT_EQ("1200,50", orders.FieldByName("Betrag")->AsString());
        EXPECT_TRUE(orders.FieldByName("Eilig")->AsBoolean());
        EXPECT_EQ("10.02.2025 14:30:00", taken);
        EXPECT_EQ("Schmidt & Söhne/Weber GmbH", AnsiToUtf8(receivers));
      }
    }
    EXPECT_EQ(8, count);
    EXPECT_EQ((std::set<std::string>{"offen", "geliefert", "bezahlt"}), states);
    EXPECT_GT(urgent, 0);
    EXPECT_LT(urgent, count);
    orders.Close();
    customers.Close();
    database.Close();
  }
  ResetKdbAccess();
}

// Made in a folder named relative to the current directory, the sample
// finds its tables wherever it is opened from.
TEST(MakeSampleTest, SampleInARelativeFolderFindsItsTables) {
  TTempDir dir;
  const TRun run = RunMakeSampleIn(dir.Path(), "kunden");
  ASSERT_EQ(0, run.Code) << run.Output;
  THldProject project;
  project.FileName = dir / "kunden/Kunden.kdb";
  project.LoadFromFile();
  EXPECT_EQ(dir / "kunden/Daten/", project.Database().Location());
  ASSERT_EQ(2, project.GetFamilyCount());
  for (int32_t i = 0; i < 2; ++i) {
    const std::string& table = project.GetFamily(i)->FileName();
    EXPECT_EQ(dir / ("kunden/Daten/" + project.GetFamily(i)->Name() + ".dat"), table);
    EXPECT_TRUE(SysFileExists(table)) << table;
  }
  RegisterKdbLanguageCore();
  {
    TKdbLocalSession* session = nullptr;
    const int32_t number = OpenProjectDatabase(session, project);
    EXPECT_EQ(5u, TableRows(*session, project.GetFamily(0)->Name()).size());
    EXPECT_EQ(8u, TableRows(*session, project.GetFamily(1)->Name()).size());
    SessionList().Remove(number);
  }
  ResetSessionList();
  ResetKdbLanguageCore();
}

// The report Auftragsliste, an element of Auftrag, reads back as written:
// title and heads, a row of the order's fields with the amount
// right-aligned to two decimals, a summary and the page footer.
TEST(MakeSampleTest, TheOrderListIsAReportElementOfAuftrag) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  THldProject project;
  project.FileName = dir / "Kunden.kdb";
  project.LoadFromFile();
  const THldProjectFamily& orders = *project.GetFamily(1);
  ASSERT_EQ("Auftrag", orders.Name());
  // The form Auftrag.Auftrag first, then the report.
  ASSERT_EQ(2, orders.GetElementCount());
  const THldProjectElement& element = *orders.GetElement(1);
  EXPECT_EQ(2, ElementKindCode(element));
  EXPECT_EQ("Auftragsliste", element.Name());
  EXPECT_EQ(dir / "Auftragsliste.ber", element.FileName());

  TRpReport report;
  TcvReport file;
  file.SetReport(&report);
  file.LoadFromFile(element.FileName());
  ASSERT_EQ(1, report.PageCount());
  const TRpPage& page = *report.Page(0);
  EXPECT_EQ(36, page.MarginLeft);
  std::vector<std::string> bands, texts;
  for (int32_t i = 0; i < page.ObjectCount(); ++i) {
    const TRpView& view = *page.Object(i);
    if (auto* band = dynamic_cast<const TRpBand*>(&view)) bands.push_back(std::to_string(band->BandType));
    if (auto* text = dynamic_cast<const TRpTextView*>(&view)) {
      texts.push_back(AnsiToUtf8(text->MemoText()));
      if (text->MemoText() == "[Betrag]") {
        EXPECT_EQ(rpAlignRight, text->Alignment);
        EXPECT_EQ(dfNumber, text->FormatKind);
        EXPECT_EQ("2", text->FormatText);
      }
    }
  }
  EXPECT_EQ((std::vector<std::string>{"2", "5", "1", "3"}), bands);
  EXPECT_EQ((std::vector<std::string>{"Auftragsliste", "Nr", "KundeNr", "Datum", "Betrag", "[Nr]", "[KundeNr]",
                                      "[Datum]", "[Betrag]", "Ende der Auftragsliste",
                                      "Seite [Seite] von [TOTALPAGES]"}),
            texts);
  file.SetReport(nullptr);
}

// The module Kunden, an element of Kunde after its form, holds the two
// procedures; its program is there and not older than the module, so the
// design environment does not compile it again.  Compiling left nothing in
// the user's settings folders nor in the temporary folder.
TEST(MakeSampleTest, TheCustomerModuleAndJobAreElementsOfKundeWithTheirProgram) {
  TTempDir dir, home, temp;
  const TRun run = RunMakeSampleIn("/", dir.Path(),
                                   "XDG_DATA_HOME='" + home.Path() + "' XDG_CONFIG_HOME='" + home.Path() +
                                       "' TMPDIR='" + temp.Path() + "'");
  ASSERT_EQ(0, run.Code) << run.Output;
  const std::string& output = run.Output;

  THldProject project;
  project.FileName = dir / "Kunden.kdb";
  project.LoadFromFile();
  const THldProjectFamily& customers = *project.GetFamily(0);
  ASSERT_EQ("Kunde", customers.Name());
  ASSERT_EQ(3, customers.GetElementCount());
  const auto* module = dynamic_cast<const THldProjectModule*>(customers.GetElement(1));
  ASSERT_NE(nullptr, module);
  EXPECT_EQ("Kunde.Kunden", module->CompleteName());
  EXPECT_EQ(dir / "Kunden.mod", module->FileName());
  std::ifstream in(module->FileName(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("procedure OnOpenProject\r\n  ActivateForm('Kunde.Kunde')\r\nendproc"));
  EXPECT_NE(std::string::npos, text.find("procedure Umziehen\r\n"));
  EXPECT_NE(std::string::npos, text.find("procedure Zaehlen\r\n"));
  EXPECT_NE(std::string::npos, text.find("if Kunde.Ort = 'M\xFCnchen'\r\n"));
  EXPECT_NE(std::string::npos, text.find("  Trace(Str(n))\r\nendproc\r\n"));
  const auto* job = dynamic_cast<const THldProjectJob*>(customers.GetElement(2));
  ASSERT_NE(nullptr, job);
  EXPECT_EQ("Kunde.Kundenliste", job->CompleteName());
  EXPECT_EQ(dir / "Kundenliste.job", job->FileName());
  std::ifstream jobIn(job->FileName(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(jobIn)), std::istreambuf_iterator<char>()),
            ".report\r\n.prolog\r\nKundenliste\r\n.data\r\n$Nr $Name $Ort\r\n");

  struct stat source, program;
  ASSERT_EQ(0, stat((dir / "Kunden.mod").c_str(), &source));
  ASSERT_EQ(0, stat((dir / "Kunden.prg").c_str(), &program)) << output;
  EXPECT_GT(program.st_size, 0);
  EXPECT_GE(program.st_mtim.tv_sec * 1000000000LL + program.st_mtim.tv_nsec,
            source.st_mtim.tv_sec * 1000000000LL + source.st_mtim.tv_nsec);
  for (const std::string& folder : {home.Path(), temp.Path()})
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
}

// A folder that cannot be made is named, with the reason.
TEST(MakeSampleTest, FolderThatCannotBeMadeIsNamedWithTheReason) {
  TTempDir dir;
  std::ofstream(dir / "Akte") << "kein Ordner";
  const TRun run = RunMakeSampleIn(dir.Path(), "Akte/kunden");
  EXPECT_EQ(1, run.Code);
  EXPECT_EQ("kdb_make_sample: cannot create the folder " + (dir / "Akte") + ": " +
                SysErrorMessage(ERROR_ALREADY_EXISTS) + "\n",
            run.Output);
}

// Options are never taken for the folder to make: they print the usage
// and make nothing.
TEST(MakeSampleTest, OptionsAreNotTakenForAFolder) {
  TTempDir dir;
  struct TCase {
    const char* Argument;
    int Code;
    const char* Output;
  };
  for (const TCase& c : {TCase{"--help", 0, "usage: kdb_make_sample DIR\n"},
                         TCase{"-h", 0, "usage: kdb_make_sample DIR\n"},
                         TCase{"-x", 2, "kdb_make_sample: unknown option '-x'\nusage: kdb_make_sample DIR\n"},
                         TCase{"--hilfe", 2, "kdb_make_sample: unknown option '--hilfe'\nusage: kdb_make_sample DIR\n"}}) {
    const TRun run = RunMakeSampleIn(dir.Path(), c.Argument);
    EXPECT_EQ(c.Code, run.Code) << c.Argument;
    EXPECT_EQ(c.Output, run.Output) << c.Argument;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // A folder beginning with "-" is taken when named with its path: one
  // holding a project is left as it is.
  std::filesystem::create_directory(dir / "-kunden");
  std::ofstream(dir / "-kunden/Kunden.kdb") << "da";
  const TRun run = RunMakeSampleIn(dir.Path(), "./-kunden");
  EXPECT_EQ(0, run.Code) << run.Output;
  EXPECT_EQ("", run.Output);
}

}  // namespace

// The customers' notes show what the memo holds: rich text with its
// formats, two plain lines, none, forty lines, rich text cut inside a group.
TEST(MakeSampleTest, CustomersHoldNotesForTheMemo) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  RegisterKdbAccess();
  {
    KdbDataSet::TKdbDatabase database;
    database.SetDatabaseName("Muster");
    database.SetLocation(dir / "Daten");
    database.Open();
    KdbDataSet::TKdbTable customers;
    customers.SetDatabaseName("Muster");
    customers.SetTableName("Kunde");
    customers.Open();
    std::vector<std::string> notes;
    for (customers.First(); !customers.Eof(); customers.Next())
      notes.push_back(customers.FieldByName("Notiz")->AsString());
    ASSERT_EQ(5u, notes.size());
    for (const char* piece : {"{\\rtf1", "\\b fettes\\b0", "\\i schr\\'e4ges", "\\ul unterstrichenes",
                              "\\pnlvlblt", "Gr\\'f6\\'dfe", "\\'80 12,50", "\\fs28 "})
      EXPECT_NE(notes[0].find(piece), std::string::npos) << piece;
    EXPECT_EQ(std::count(notes[0].begin(), notes[0].end(), '{'), std::count(notes[0].begin(), notes[0].end(), '}'));
    EXPECT_EQ("Liefert montags.\r\nRechnung an die Zentrale.", notes[1]);
    EXPECT_EQ("", notes[2]);
    EXPECT_EQ(39, std::count(notes[3].begin(), notes[3].end(), '\n'));
    EXPECT_TRUE(notes[3].ends_with("\r\nZeile 40"));
    EXPECT_TRUE(notes[4].starts_with("{\\rtf1"));
    EXPECT_GT(std::count(notes[4].begin(), notes[4].end(), '{'), std::count(notes[4].begin(), notes[4].end(), '}'));
    customers.Close();
    database.Close();
  }
  ResetKdbAccess();
}

// The customers' pictures: the same four quarters as BMP, JPEG, GIF (its
// yellow quarter transparent) and PCX, each blob's header naming its
// format, and a JPEG cut in half; the linked logo is the PCX file.
TEST(MakeSampleTest, CustomersHoldPicturesInEachFormatAndACutJpeg) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  RegisterKdbAccess();
  std::vector<std::vector<uint8_t>> blobs;
  {
    KdbDataSet::TKdbDatabase database;
    database.SetDatabaseName("Muster");
    database.SetLocation(dir / "Daten");
    database.Open();
    KdbDataSet::TKdbTable customers;
    customers.SetDatabaseName("Muster");
    customers.SetTableName("Kunde");
    customers.Open();
    for (customers.First(); !customers.Eof(); customers.Next())
      blobs.push_back(customers.GetBlobData(customers.FieldByName("Bild"), customers.ActiveBuffer()));
    customers.Close();
    database.Close();
  }
  ResetKdbAccess();
  ASSERT_EQ(5u, blobs.size());
  // The header holds twice the format's kind for embedded data.
  const struct {
    uint8_t Kind;
    std::string Start;
  } expected[] = {{1, "BM"}, {6, "\xFF\xD8"}, {5, "GIF89a"}, {2, std::string("\x0A\x05\x01\x01", 4)}, {6, "\xFF\xD8"}};
  std::vector<std::string> data;
  for (size_t i = 0; i < blobs.size(); ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_GT(blobs[i].size(), 2u);
    EXPECT_EQ(blobs[i][0], expected[i].Kind * 2);
    EXPECT_EQ(blobs[i][1], 0);
    data.emplace_back(blobs[i].begin() + 2, blobs[i].end());
    EXPECT_TRUE(data[i].starts_with(expected[i].Start));
  }
  EXPECT_EQ(data[4], data[1].substr(0, data[1].size() / 2));
  // 160 x 120 in the PCX header (last pixel 159, 119), four planes.
  EXPECT_EQ(uint8_t(data[3][8]) + 256 * uint8_t(data[3][9]), 159);
  EXPECT_EQ(uint8_t(data[3][10]) + 256 * uint8_t(data[3][11]), 119);
  EXPECT_EQ(data[3][65], 4);
  std::ifstream logo(dir / "Bilder/Logo.pcx", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logo), {}), data[3]);
}
