/*
 * Describes one project twice, as file bytes put together by hand and as a model filled through
 * its setters, so that saving and loading can be checked against bytes the project code did not
 * produce. FullProjectFile and BuildFullProject must change together, value for value and in the
 * order of families and elements. ProjectBytes and LoadProjectBytes take a model to bytes and back
 * through a memory stream.
 */
#include "app/project/tests/support/ProjectFixtures.h"

#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"

std::string Str(std::string_view Ansi) {
  std::string r;
  // Low byte first: "Kunden" has 6 bytes and gets 06 00 in front.
  r += char(Ansi.size() & 0xFF);
  r += char(Ansi.size() >> 8);
  return r + std::string(Ansi);
}

std::string Fixed81(std::string_view Ansi) {
  std::string r(Ansi);
  // "b\app.ico" has 9 bytes and gets 72 zero bytes. A text above 80 bytes would lose its closing
  // zero.
  r.resize(81, '\0');
  return r;
}

std::string Word(uint16_t Value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  // Low byte first, as in the file: 001Fh gives "1F 00".
  for (uint8_t b : {uint8_t(Value & 0xFF), uint8_t(Value >> 8)}) {
    if (!r.empty()) r += ' ';
    r += kHex[b >> 4];
    r += kHex[b & 15];
  }
  return r;
}

std::string HexOf(const TBytes& Bytes) { return ToHex(Bytes.data(), Bytes.size()); }

std::string ProjectBytes(const THldProject& Project) {
  TcvMemoryStream stream;
  Project.SaveToStream(stream);
  // The length is passed along because the bytes contain zeros, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

void LoadProjectBytes(THldProject& Project, std::string_view Bytes) {
  TcvMemoryStream stream;
  if (!Bytes.empty()) stream.WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
  // Writing leaves the position behind the last byte, where loading would find nothing to read.
  stream.SetPosition(0);
  Project.LoadFromStream(stream);
}

std::string Utf8Message(const Exception& E) { return WideToUtf8(E.Message()); }

std::string FullProjectFile() {
  // The pieces stand in file order. Passwords are reversed and complemented after their length:
  // "pw" (70 77) becomes 02 00 88 8F. The table key is combined with the master key by exclusive
  // or: 12345678h and 0F0F0F0Fh give 1D3B5977h, stored as 77 59 3B 1D. The form's FF FE is FEFFh,
  // every bit but pfFormContext (0100h).
  return HexString("57 4B 44 42 50 4A 14 00") + Str("Kunden") +
         HexString("03 00 9C 9D 9E")  // master password "abc" scrambled
         + HexString("01 00 87")      // administrator password "x" scrambled
         + Str("Corvane") + Str("Erste") + Str("Anna, Bert") + HexString("02 00 03 00") + Str("Kundenverwaltung") +
         Str("frei") + HexString("01 00 FF FF") + Fixed81("b\\app.ico") + HexString("02 00") +
         Str("Kunde.Nr=Auftrag.KundeNr") +
         HexString("02 00")  // two families
         // Kunde: flags 000Fh, position 1, three elements.
         + Str("Kunde") + Str("Daten\\Kunde.dat") + HexString("0F 00 01 00 03 00") +
         // A form with every flag but the form context, and its module.
         HexString("01 00") + Str("Eingabe") + Str("Eingabe.frm") + HexString("FF FE") + Str("Modul_Eingabe") +
         Str("Eingabe.mod") +
         // A report and a module in a subfolder.
         HexString("02 00") + Str("Liste") + Str("Liste.ber") + HexString("05 00") + Str("Modul") +
         Str("sub\\Modul.mod") +
         // Table password "pw" scrambled, key 12345678h under master key 0F0F0F0Fh.
         HexString("02 00 88 8F 77 59 3B 1D")
         // Auftrag: flags 001Fh, position 2, a job in a folder beside the project's.
         + Str("Auftrag") + Str("Auftrag.dat") + HexString("1F 00 02 00 01 00") + HexString("03 00") + Str("Job") +
         Str("..\\jobs\\Job.job") + HexString("00 00 00 00 00 00")
         // The database record.
         + Str("ProjectDb") + Str("..\\daten\\");
}

void BuildFullProject(THldProject& Project, const std::string& Root) {
  const std::string p = Root + "/h/p/";
  Project.FileName = p + "Kunden.kdb";
  Project.Name = "Kunden";
  // The second argument is the master key; SetTableKey below has to be given the same one for the
  // stored table key to match.
  Project.SetMasterPassword("abc", 0x0F0F0F0F);
  Project.SetAdminPassword("x");
  Project.Copyright = "Corvane";
  Project.Edition = "Erste";
  Project.Authors = "Anna, Bert";
  Project.Version = 2;
  Project.Revision = 3;
  Project.Description = "Kundenverwaltung";
  Project.Reserved = "frei";
  Project.SetApplicationType(TApplicationType::atSDI);
  Project.SetIncludePassword(true);
  Project.IconFile = p + "b/app.ico";
  Project.SetHelpLevel(THelpLevel::hlContext);
  Project.TableLinks = "Kunde.Nr=Auftrag.KundeNr";
  Project.Database().SetName("ProjectDb");
  Project.SetDatabaseLocation(Root + "/h/daten/");

  // Flags and position are not set for this family, so the file's 000Fh and 1 also pin down what a
  // new family starts with.
  auto kunde = std::make_unique<THldProjectFamily>();
  kunde->SetName("Kunde");
  // Tables are stored relative to the database folder, giving "Daten\Kunde.dat", while forms,
  // reports, modules and jobs are relative to the project's folder.
  kunde->SetFileName(Root + "/h/daten/Daten/Kunde.dat");
  kunde->SetTablePassword("pw");
  kunde->SetTableKey(0x0F0F0F0F, 0x12345678);
  // The element gets a plain pointer to its family. It stays valid when the family moves into the
  // project, since only the owning pointer changes hands.
  auto form = std::make_unique<THldProjectForm>(kunde.get());
  form->SetName("Eingabe");
  form->SetFileName(p + "Eingabe.frm");
  form->GetFormModule()->SetName("Modul_Eingabe");
  form->GetFormModule()->SetFileName(p + "Eingabe.mod");
  // The move leaves form empty, so its name, file and module are set before this.
  kunde->AddElement(std::move(form));
  auto report = std::make_unique<THldProjectReport>(kunde.get());
  report->SetName("Liste");
  report->SetFileName(p + "Liste.ber");
  kunde->AddElement(std::move(report));
  auto module = std::make_unique<THldProjectModule>(kunde.get());
  module->SetName("Modul");
  module->SetFileName(p + "sub/Modul.mod");
  kunde->AddElement(std::move(module));
  Project.AddFamily(std::move(kunde));

  auto auftrag = std::make_unique<THldProjectFamily>();
  auftrag->SetName("Auftrag");
  auftrag->SetFileName(Root + "/h/daten/Auftrag.dat");
  // 001Fh is the four table rights and pfExclusive.
  auftrag->SetFlags(0x001F);
  auftrag->SetPosition(TTablePosition::tpInstall);
  auto job = std::make_unique<THldProjectJob>(auftrag.get());
  job->SetName("Job");
  // The folder lies beside the project's, so the stored name climbs first: "..\jobs\Job.job".
  job->SetFileName(Root + "/h/jobs/Job.job");
  auftrag->AddElement(std::move(job));
  Project.AddFamily(std::move(auftrag));
}
