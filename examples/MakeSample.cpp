// kdb_make_sample DIR: makes the sample project "Kunden" in DIR, the project
// file Kunden.kdb with the folder database Daten/ beside it, which holds the
// tables Kunde (five customers with their notes and pictures) and Auftrag (eight orders), each with its
// primary key on Nr, and the forms Kunde.frm and Auftrag.frm beside the
// project file, each its table's default entry form.  An order links to its
// customer (Kunde), has a Status, an Eilig flag, the time it was taken
// (Erfasst) and its receivers, a relation to Kunde (Empfaenger).  A sample that is there
// already is left as it is.  DIR and the folders above it are made when
// they are missing; a relative DIR is taken from the current directory.  The
// report Auftragsliste.ber, an element of Auftrag, lists the orders.  The
// module Kunden.mod, an element of Kunde, opens the Kunde form when the
// project opens and holds the procedures Umziehen and Zaehlen; the job
// Kundenliste.job, another element of Kunde, lists the customers.  The program Kunden.prg
// is compiled from it as the design environment compiles a project.  The
// picture Bilder/Logo.pcx beside the project serves forms as a linked logo.

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/KdbBlobStream.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/reports/HldReport.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/StudioParts.h"
#include "access/KdbEngineInterface.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "examples/SamplePictures.h"
#include "examples/SampleRows.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbServices.h"
#include "foundation/NamedDefs.h"
#include "foundation/SessionList.h"
#include "language/core/KdbLanguageCore.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"

namespace {

using TRow = std::vector<std::string>;

struct TSampleTable {
  const char* Name;
  TKdbFieldSpecList Columns;
  // The texts of the first columns; the others are filled later through
  // the table component (see FillOrders).
  std::vector<TRow> Rows;
};

// Kunde's notes (Notiz): 1 rich text with the memo's formats, 2 two plain
// lines, 3 none, 4 forty lines, 5 rich text cut inside a group.  The RTF is
// ASCII already ("\'hh" for the Windows-1252 bytes).
const char* const NoteRich =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\pard\\f0\\fs20 "
    "Ein \\b fettes\\b0 , ein \\i schr\\'e4ges\\i0  und ein \\ul unterstrichenes\\ulnone  Wort.\\par "
    "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}\\fi-200\\li400 Brot\\par "
    "{\\pntext\\'b7\\tab}Br\\'f6tchen\\par {\\pntext\\'b7\\tab}Kuchen\\par "
    "\\pard Gr\\'f6\\'dfe: \\'80 12,50\\par \\fs28 Eine Zeile in 14 pt\\fs20\\par }";
const char* const NoteCut =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Reisen nach {\\b Bremen";

std::string FortyLines() {
  std::string text;
  for (int line = 1; line <= 40; ++line) text += (line > 1 ? "\r\n" : "") + ("Zeile " + std::to_string(line));
  return text;
}

// Kunde's rows with their notes, in the order of the notes above: the
// third customer has none.
std::vector<TRow> CustomerRows() {
  const std::string notes[] = {NoteRich, "Liefert montags.\r\nRechnung an die Zentrale.", "", FortyLines(), NoteCut};
  std::vector<TRow> rows;
  size_t i = 0;
  for (const TSampleCustomer& c : SampleCustomers) rows.push_back({c.Nr, c.Name, c.Ort, "", notes[i++]});
  return rows;
}

std::vector<TRow> OrderRows() {
  std::vector<TRow> rows;
  for (const TSampleOrder& o : SampleOrders) rows.push_back({o.Nr, o.KundeNr, o.Betrag, o.Datum});
  return rows;
}

// Kunde's record number is what Auftrag's link and relation store; its
// text "$Name" shows a linked customer by name.
std::vector<TSampleTable> SampleTables() {
  return {
      {"Kunde",
       {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Name", ctString, 40),
        MakeFieldSpec(0, "Ort", ctString, 30), MakeFieldSpec(0, "Id", ctRecordId, 1, 0, "$Name"),
        MakeFieldSpec(0, "Notiz", ctMemo, 0), MakeFieldSpec(0, "Bild", ctBlob, 0)},
       CustomerRows()},
      {"Auftrag",
       {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "KundeNr", ctLongInt, 0),
        MakeFieldSpec(0, "Betrag", ctFloat, 2), MakeFieldSpec(0, "Datum", ctDate, 0),
        MakeFieldSpec(0, "Kunde", ctLink, 0, 0, "Kunde"), MakeFieldSpec(0, "Status", ctEnum, 0, 0, "offen,geliefert,bezahlt"),
        MakeFieldSpec(0, "Eilig", ctBoolean, 0), MakeFieldSpec(0, "Erfasst", ctTimeStamp, 0),
        MakeFieldSpec(0, "Empfaenger", ctRelation, 0, 0, "Kunde"), MakeFieldSpec(0, "Id", ctRecordId, 1)},
       OrderRows()},
  };
}

// The order columns a user fills through the data window, per order in the
// order of SampleTables: customer, status, rush, taken, receivers.
struct TOrderDetails {
  const char* Kunde;
  const char* Status;
  bool Eilig;
  const char* Erfasst;
  const char* Empfaenger;
};

const TOrderDetails OrderDetails[] = {
    {"Bäckerei Huber", "bezahlt", false, "03.02.2025 09:15:00", "Bäckerei Huber"},
    {"Schmidt & Söhne", "geliefert", true, "10.02.2025 14:30:00", "Schmidt & Söhne/Weber GmbH"},
    {"Bäckerei Huber", "bezahlt", false, "14.02.2025 08:05:00", "Bäckerei Huber"},
    {"Weber GmbH", "geliefert", true, "01.03.2025 11:40:00", "Weber GmbH"},
    {"Müller KG", "offen", false, "07.03.2025 16:20:00", "Müller KG"},
    {"Fischer Reisen", "offen", true, "21.03.2025 10:00:00", "Fischer Reisen/Bäckerei Huber"},
    {"Schmidt & Söhne", "offen", false, "02.04.2025 13:45:00", "Schmidt & Söhne"},
    {"Weber GmbH", "offen", false, "15.04.2025 09:30:00", "Weber GmbH"},
};

bool Fail(const std::string& What) {
  std::fprintf(stderr, "kdb_make_sample: %s\n", What.c_str());
  return false;
}

// Creates Dir and the folders above it that are missing; a failure names
// the folder and the reason.
bool MakeFolder(const std::string& Dir) {
  if (SysDirectoryExists(Dir)) return true;
  std::string parent, name;
  SplitFilePath(Dir, parent, name);
  if (parent.size() > 1 && !MakeFolder(parent.substr(0, parent.size() - 1))) return false;
  if (SysCreateDirectory(Dir)) return true;
  return Fail("cannot create the folder " + Dir + ": " + SysErrorMessage(SysGetLastError()));
}

// Creates Table in the open database and fills it.
bool MakeTable(TKdbLocalSession& Session, const TSampleTable& Table) {
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("Nr", true, "Nr"));
  if (Session.CreateTable(Table.Name, "", nullptr, true, &keys, nullptr, nullptr, Table.Columns, 0, 5, u"", 0) < 0)
    return Fail(std::string("cannot create the table ") + Table.Name + ": " + Session.Services().GetErrorMessage());
  const int32_t handle = Session.OpenTable(Table.Name, u"", KdbOpenEverything, false, false, false);
  if (handle <= 0) return Fail(std::string("cannot open the table ") + Table.Name);
  TKdbAccessor& accessor = *Session.GetAccessor(handle);
  for (const TRow& row : Table.Rows) {
    TKdbResult result = accessor.NewRecord();
    // An empty text leaves its column as the engine makes it.
    for (size_t i = 0; result >= 0 && i < row.size(); ++i)
      if (!row[i].empty()) result = accessor.SetFieldAsString(int32_t(i + 1), Utf8ToAnsi(row[i]), false);
    if (result >= 0) result = accessor.Post();
    if (result < 0) {
      accessor.Cancel();
      return Fail(std::string("cannot write a record of ") + Table.Name + ": " + Session.Services().GetErrorMessage());
    }
  }
  Session.CloseRelation(handle, false, true);
  return true;
}

bool MakeDatabase(const std::string& Location) {
  std::unique_ptr<TKdbSession> owned = std::make_unique<TKdbLocalSession>();
  auto& session = static_cast<TKdbLocalSession&>(*owned);
  const int32_t number = SessionList().Add(owned);
  if (number <= 0 || session.Open(int16_t(number)) < 0) return Fail("cannot open a session");
  bool ok = session.CreateDatabase(KdbFolderDatabase, Location, u"", 0, false) >= 0;
  if (!ok) Fail("cannot create the database " + Location + ": " + session.Services().GetErrorMessage());
  if (ok) {
    session.SetLocation(Location);
    ok = session.OpenDatabase() >= 0 || Fail("cannot open the database " + Location);
  }
  for (const TSampleTable& table : SampleTables())
    if (ok) ok = MakeTable(session, table);
  SessionList().Remove(number);
  return ok;
}

// Fills the link, enumeration, Boolean, time stamp and relation columns of
// every order through the table component, which resolves the customers'
// names and writes the relation's links as the data window does.
bool FillOrders(const std::string& Location) {
  try {
    KdbDataSet::TKdbDatabase database;
    database.SetDatabaseName("Muster");
    database.SetLocation(Location);
    database.Open();
    KdbDataSet::TKdbTable orders;
    orders.SetDatabaseName("Muster");
    orders.SetTableName("Auftrag");
    orders.Open();
    orders.First();
    for (const TOrderDetails& details : OrderDetails) {
      if (orders.Eof()) return Fail("the table Auftrag has fewer records than the sample's orders");
      orders.Edit();
      orders.FieldByName("Kunde")->SetAsString(Utf8ToAnsi(details.Kunde));
      orders.FieldByName("Status")->SetAsString(details.Status);
      orders.FieldByName("Eilig")->SetAsBoolean(details.Eilig);
      orders.FieldByName("Erfasst")->SetAsString(details.Erfasst);
      orders.FieldByName("Empfaenger")->SetAsString(Utf8ToAnsi(details.Empfaenger));
      orders.Post();
      orders.Next();
    }
    orders.Close();
    database.Close();
  } catch (const Exception& e) {
    return Fail(std::string("cannot fill the orders: ") + e.what());
  }
  return true;
}

// Kunde's pictures (Bild): records 1 to 4 the same picture as BMP, JPEG,
// GIF and PCX, each with its format's kind in the blob header; record 5 a
// JPEG cut in half.
bool FillPictures(const std::string& Location) {
  const std::string jpeg = SamplePictures::Jpeg();
  const std::pair<uint8_t, std::string> pictures[] = {{1, SamplePictures::Bmp()},
                                                      {6, jpeg},
                                                      {5, SamplePictures::Gif()},
                                                      {2, SamplePictures::Pcx()},
                                                      {6, jpeg.substr(0, jpeg.size() / 2)}};
  try {
    KdbDataSet::TKdbDatabase database;
    database.SetDatabaseName("Muster");
    database.SetLocation(Location);
    database.Open();
    KdbDataSet::TKdbTable customers;
    customers.SetDatabaseName("Muster");
    customers.SetTableName("Kunde");
    customers.Open();
    customers.First();
    for (const auto& [kind, bytes] : pictures) {
      if (customers.Eof()) return Fail("the table Kunde has fewer records than the sample's pictures");
      customers.Edit();
      {
        KdbDataSet::TKdbBlobStream stream(dynamic_cast<TBlobField*>(customers.FieldByName("Bild")), bmWrite);
        stream.SetMediaType(kind);
        stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      }
      customers.Post();
      customers.Next();
    }
    customers.Close();
    database.Close();
  } catch (const std::exception& e) {
    return Fail(std::string("cannot store the pictures: ") + e.what());
  }
  return true;
}

// Bilder/Logo.pcx beside the project, for a logo linked to its file.
bool SaveLogo(const std::string& Dir) {
  if (!MakeFolder(Dir + "/Bilder")) return false;
  std::ofstream out(NameToPlatform(Dir + "/Bilder/Logo.pcx"), std::ios::binary);
  const std::string bytes = SamplePictures::Pcx();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good() || Fail("cannot write " + Dir + "/Bilder/Logo.pcx");
}

// The table's default entry form, written as Dir/<table>.frm.
std::string SaveDefaultForm(const std::string& Dir, const TSampleTable& Table) {
  THldColumnDefs columns;
  // The record number is the engine's own: no form shows it.
  for (const TKdbFieldSpec& column : Table.Columns)
    if (column.Type() != ctRecordId)
      columns.push_back({column.Name(), uint8_t(KdbDataSet::ColumnTypeToDataType(column.Type())), column.Length(),
                         column.Type() == ctEnum ? column.ExtraText() : ""});
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  const std::string fileName = Dir + "/" + Table.Name + ".frm";
  SaveFormFile(form, fileName);
  return fileName;
}

// A text view on Band at X (Band's top + Y), W x H.
TRpTextView& AddText(TRpPage& Page, TRpBand& Band, int32_t X, int32_t Y, int32_t W, int32_t H,
                     const std::string& Text) {
  auto& view = *Page.Add<TRpTextView>();
  view.Name = "Memo" + std::to_string(Page.ObjectCount());
  view.Parent = &Band;
  view.Left = X;
  view.Top = Band.Top + Y;
  view.Width = W;
  view.Height = H;
  view.Memo = {Utf8ToAnsi(Text)};
  view.Stretched = false;
  return view;
}

TRpBand& AddBand(TRpPage& Page, int32_t Type, const std::string& Name, int32_t Top, int32_t Height) {
  auto& band = *Page.Add<TRpBand>();
  band.Name = Name;
  band.BandType = Type;
  band.Left = 0;
  band.Top = Top;
  band.Width = Page.SheetWidth();
  band.Height = Height;
  return band;
}

// Adds an element of that kind, name and file to the family of the project.
template <typename TElement>
void AddElement(THldProject& Project, const std::string& FamilyName, const std::string& Name,
                const std::string& FileName) {
  for (int32_t i = 0; i < Project.GetFamilyCount(); ++i) {
    THldProjectFamily& family = *Project.GetFamily(i);
    if (family.Name() != FamilyName) continue;
    auto element = std::make_unique<TElement>(&family);
    element->SetName(Name);
    element->SetFileName(FileName);
    family.AddElement(std::move(element));
  }
}

// The report Auftragsliste.ber in Dir, an element of the family Auftrag:
// a page header with the title and the column heads, a row per order with
// its amount right-aligned to two decimals, a summary, and a page footer
// "Seite n von m".
void AddOrderReport(const std::string& Dir, THldProject& Project) {
  TRpReport report;
  TRpPage& page = *report.AddPage();
  page.MarginLeft = page.MarginTop = page.MarginRight = page.MarginBottom = 36;
  // Nr, KundeNr, Datum, Betrag side by side, so that the heads' lines join.
  const int32_t columns[] = {36, 116, 216, 336};
  const int32_t widths[] = {80, 100, 120, 120};
  TRpBand& header = AddBand(page, btPageHeader, "Kopf", 36, 57);
  TRpTextView& title = AddText(page, header, 36, 0, 684, 28, "Auftragsliste");
  title.Font.Size = 14;
  title.Font.Style = TFontStyles{TFontStyle::fsBold};
  const char* heads[] = {"Nr", "KundeNr", "Datum", "Betrag"};
  for (int32_t i = 0; i < 4; ++i) {
    TRpTextView& head = AddText(page, header, columns[i], 36, widths[i], 20, heads[i]);
    head.Font.Style = TFontStyles{TFontStyle::fsBold};
    head.FrameTyp = frbBottom;
    if (i == 3) head.Alignment = rpAlignRight;
  }
  TRpBand& rows = AddBand(page, btMasterData, "Auftraege", 100, 18);
  const char* fields[] = {"[Nr]", "[KundeNr]", "[Datum]", "[Betrag]"};
  for (int32_t i = 0; i < 4; ++i) {
    TRpTextView& cell = AddText(page, rows, columns[i], 0, widths[i], 18, fields[i]);
    if (i == 3) {
      cell.Alignment = rpAlignRight;
      cell.FormatKind = dfNumber;
      cell.FormatText = "2";
    }
  }
  TRpBand& summary = AddBand(page, btReportSummary, "Ende", 130, 24);
  AddText(page, summary, 36, 4, 420, 20, "Ende der Auftragsliste").FrameTyp = frbTop;  // under all four
  TRpBand& footer = AddBand(page, btPageFooter, "Fuss", 1000, 30);
  AddText(page, footer, 36, 6, 684, 20, "Seite [Seite] von [TOTALPAGES]").Alignment = rpAlignCenter;

  TcvReport file;
  file.SetReport(&report);
  file.SaveToFile(Dir + "/Auftragsliste.ber");
  file.SetReport(nullptr);
  AddElement<THldProjectReport>(Project, "Auftrag", "Auftragsliste", Dir + "/Auftragsliste.ber");
}

// The module Kunden.mod in Dir, an element of the family Kunde: the Kunde
// form opens with the project (in the user modes), Umziehen moves
// customer 1 to Hamburg and Zaehlen traces how many customers live in
// München (the name of the customer at hand in s while it counts).
void AddCustomerModule(const std::string& Dir, THldProject& Project) {
  const std::string fileName = Dir + "/Kunden.mod";
  std::ofstream(NameToPlatform(fileName), std::ios::binary) << "module\r\n"
                                                               "\r\n"
                                                               "procedure OnOpenProject\r\n"
                                                               "  ActivateForm('Kunde.Kunde')\r\n"
                                                               "endproc\r\n"
                                                               "\r\n"
                                                               "procedure Umziehen\r\n"
                                                               "  sub Kunde.Nr = 1\r\n"
                                                               "    ModifyRec(Kunde)\r\n"
                                                               "    SetField(Kunde, LabelNo(Kunde, 'Ort'), 'Hamburg')\r\n"
                                                               "    PostRec(Kunde)\r\n"
                                                               "  endsub\r\n"
                                                               "endproc\r\n"
                                                               "\r\n"
                                                               "procedure Zaehlen\r\n"
                                                               "  dim n: Integer\r\n"
                                                               "  dim s: String\r\n"
                                                               "  n := 0\r\n"
                                                               "  sub Kunde.Nr > 0\r\n"
                                                               "    s := Kunde.Name\r\n"
                                                               "    if Kunde.Ort = 'M\xFCnchen'\r\n"
                                                               "      n := n + 1\r\n"
                                                               "    end\r\n"
                                                               "  endsub\r\n"
                                                               "  Trace(Str(n))\r\n"
                                                               "endproc\r\n";
  AddElement<THldProjectModule>(Project, "Kunde", "Kunden", fileName);
}

// The job Kundenliste.job in Dir, an element of the family Kunde: a title
// line and a line per customer with number, name and town.
void AddCustomerJob(const std::string& Dir, THldProject& Project) {
  const std::string fileName = Dir + "/Kundenliste.job";
  std::ofstream(NameToPlatform(fileName), std::ios::binary) << ".report\r\n"
                                                               ".prolog\r\n"
                                                               "Kundenliste\r\n"
                                                               ".data\r\n"
                                                               "$Nr $Name $Ort\r\n";
  AddElement<THldProjectJob>(Project, "Kunde", "Kundenliste", fileName);
}

// Answers every box with its escape answer (No to "compile now?") and
// keeps the texts.
class TSampleBoxes : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    Texts.push_back(WideToUtf8(Request.Text));
    return EscapeAnswer(Request.Buttons);
  }
  std::vector<std::string> Texts;
};

// Compiles Dir/Kunden.prg as the design environment does: a hidden main
// window with the environment's parts opens the project in design mode and
// compiles it, so the program numbers the classes as the environment and
// the run-time kernel register them.  The window keeps its settings in a
// folder of its own, removed afterwards: the user's settings and recent
// projects stay as they are.
bool CompileProgram(const std::string& Dir) {
  std::string scratch = (std::filesystem::temp_directory_path() / "kdb_make_sample.XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) return Fail("cannot create a scratch folder: " + SysErrorMessage(errno));
  setenv("XDG_DATA_HOME", scratch.c_str(), 1);
  setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
  // Nothing is shown: no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bool ok = false;
  {
    int argc = 1;
    char name[] = "kdb_make_sample";
    char* argv[] = {name, nullptr};
    TGuardedApplication application(argc, argv);
    RegisterKdbAccess();
    RegisterKdbLanguageModules();
    RegisterKdbLanguageHost();
    RegisterStudioParts();
    TSampleBoxes boxes;
    SetMessageBoxService(&boxes);
    std::string compileError;
    THldShellRegistry::Instance().Dialogs.CompileError = [&](const THldCompileErrorReport& Report) {
      compileError = AnsiToUtf8(Report.Module + ", " + std::to_string(Report.Line) + ": " + Report.Reason);
    };
    {
      THldFrame frame(nullptr);
      frame.CommandLine.clear();
      const bool opened = frame.OpenProject(Dir + "/Kunden.kdb", "", 0);
      // The only box: whether to compile now, answered No.
      if (opened && boxes.Texts.size() == 1) ok = frame.CompileApplication(true);
      if (!ok) {
        for (const std::string& text : boxes.Texts) Fail(text);
        Fail("cannot compile the program " + Dir + "/Kunden.prg" + (compileError.empty() ? "" : ": " + compileError));
      }
    }
    SetMessageBoxService(nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return ok;
}

void SaveProject(const std::string& Dir) {
  THldProject project;
  project.FileName = Dir + "/Kunden.kdb";
  project.Name = "Kunden";
  project.SetDatabaseLocation(Dir + "/Daten/");
  for (const TSampleTable& table : SampleTables()) {
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName(table.Name);
    family->SetFileName(Dir + "/Daten/" + table.Name + ".dat");
    // A form element is named after its file; it has every right and use,
    // as a new form has.
    auto form = std::make_unique<THldProjectForm>(family.get());
    form->SetName(table.Name);
    form->SetFileName(SaveDefaultForm(Dir, table));
    form->SetFlags(0xFEFF);
    family->AddElement(std::move(form));
    project.AddFamily(std::move(family));
  }
  AddOrderReport(Dir, project);
  AddCustomerModule(Dir, project);
  AddCustomerJob(Dir, project);
  project.SaveToFile();
}

}  // namespace

int main(int argc, char** argv) {
  // An option is never taken for a folder: "--help" would become one.  A
  // folder whose name begins with "-" is given as "./-name".
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: kdb_make_sample DIR\n");
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    if (argc == 2 && argv[1][0] == '-') std::fprintf(stderr, "kdb_make_sample: unknown option '%s'\n", argv[1]);
    std::fprintf(stderr, "usage: kdb_make_sample DIR\n");
    return 2;
  }
  // The project stores its names relative to its own folder, which only
  // full names can be related to.
  std::string dir;
  try {
    dir = SysExpandFileName(NameFromPlatform(argv[1]));
  } catch (const EConvertError& e) {
    Fail(e.what());
    return 2;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (SysFileExists(dir + "/Kunden.kdb")) return 0;
  RegisterKdbLanguageCore();
  // The project file is written last: a database without it is what a
  // broken run left, which the user removes.
  if (SysDirectoryExists(dir + "/Daten")) {
    Fail(dir + "/Daten exists without Kunden.kdb");
    return 1;
  }
  if (!MakeFolder(dir + "/Daten") || !MakeDatabase(dir + "/Daten")) return 1;
  RegisterKdbAccess();
  const bool filled = FillOrders(dir + "/Daten") && FillPictures(dir + "/Daten") && SaveLogo(dir);
  ResetKdbAccess();
  if (!filled) return 1;
  try {
    SaveProject(dir);
  } catch (const Exception& e) {
    Fail(e.what());
    return 1;
  }
  // A sample without its program is what a broken run left.
  if (!CompileProgram(dir)) {
    SysDeleteFile(dir + "/Kunden.kdb");
    SysDeleteFile(dir + "/Kunden.prg");
    return 1;
  }
  return 0;
}
