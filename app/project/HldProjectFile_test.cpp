/*
 * Checks the project file format byte by byte, in both directions. Expected files are put together
 * from hex strings and helpers for length-prefixed texts, loaded into a project or compared with
 * what a project writes, and often read back and written a second time to show that nothing
 * drifts. The fixture supplies a project name inside a temporary folder; tests that go through the
 * disk must create that folder themselves. The later tests cover file names on other roots,
 * relative project names, and damaged or oversized files.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/project/HldProject.h"
#include "app/project/tests/support/ProjectFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The messages are spelled out here instead of shared with the code, so a changed text shows up as
// a failing test.
const std::string kNotAProject = "Diese Datei ist keine gültige KestrelDB Studio Projektdatei";
const std::string kOldFormat =
    "Diese Projektdatei hat ein altes Format. Bitte öffnen und speichern Sie das Projekt mit HLD 3 und laden es dann "
    "erneut in KestrelDB Studio.";
const std::string kList =
    "Im Projekt ist eine Liste enthalten.\r\nListen werden nicht mehr unterstützt. Öffnen Sie das Projekt mit HLD3 "
    "und entfernen Sie alle Listen aus dem Projekt.";
const std::string kUnknown = "Im Projekt ist ein unbekanntes Element enthalten.";
// The message names the file without its folder, which is why the fixture's project has to be
// called Kunden.kdb.
const std::string kDamaged = "Die Projektdatei Kunden.kdb ist beschädigt.";

// The empty project: magic, version 20, six empty texts, version and
// revision 1, two empty texts, type and password switch 0, the icon field,
// help level, links, no families, an empty database record.
const std::string kEmptyHex =
    "57 4B 44 42 50 4A 14 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00";
// Five 16-bit zeros: help level, table links, family count, database name and database location.
const std::string kEmptyTailHex = "00 00 00 00 00 00 00 00 00 00";

// 32 bytes up to the icon, 81 for the icon field and 10 behind it make the 123 bytes the first
// test expects.
std::string EmptyProjectFile() { return HexString(kEmptyHex) + std::string(81, '\0') + HexString(kEmptyTailHex); }

// Header up to the family count of a file of Version whose fields 3 to 17
// are empty; MasterPassword a stored text.
std::string Header(uint16_t Version, std::string_view MasterPassword = {}) {
  // With an empty MasterPassword this gives 117 bytes, and the icon field starts at offset 32. A
  // longer password moves everything behind it, so fixed offsets hold just for the empty one.
  return HexString("57 4B 44 42 50 4A " + Word(Version)) + HexString("00 00") + Str(MasterPassword) +
         HexString("00 00 00 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00") + std::string(81, '\0') +
         HexString("00 00 00 00");
}

class ProjectFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Two levels below the temporary folder, so that a stored name with "..\" still resolves
    // inside it. Neither level is created here, since loading from bytes needs no folder.
    Folder = Dir.Path() + "/h/p/";
    Project.FileName = Folder + "Kunden.kdb";
  }
  void Load(std::string_view Bytes) { LoadProjectBytes(Project, Bytes); }
  std::string LoadError(std::string_view Bytes) {
    // A project of its own for each attempt, because a failed read keeps the fields it got to. It
    // takes the same file name, as the damaged message quotes it.
    THldProject project;
    project.FileName = Project.FileName;
    try {
      LoadProjectBytes(project, Bytes);
    } catch (const Exception& e) {
      return Utf8Message(e);
    }
    // Stands for a load that raised nothing, so a missing error shows up as a readable mismatch.
    return "(read)";
  }

  TTempDir Dir;
  std::string Folder;
  THldProject Project;
};

TEST_F(ProjectFileTest, EmptyProjectIs123BytesAndReadsBackEqual) {
  ASSERT_EQ(0, mkdir((Dir.Path() + "/h").c_str(), 0777));
  ASSERT_EQ(0, mkdir(Folder.c_str(), 0777));
  // A database in the project's own folder is stored as an empty location, which keeps the last
  // two bytes of the file 0.
  Project.SetDatabaseLocation(Folder);
  Project.SaveToFile();
  const TBytes written = ReadWholeFile(Project.FileName);
  ASSERT_EQ(123u, written.size());
  EXPECT_EQ(ToHex(EmptyProjectFile()), HexOf(written));

  THldProject read;
  read.FileName = Project.FileName;
  read.LoadFromFile();
  // The empty location comes back as the full project folder.
  EXPECT_EQ(Folder, read.Database().Location());
  EXPECT_EQ(1, read.Version);
  EXPECT_EQ(1, read.Revision);
  EXPECT_EQ(0, read.GetFamilyCount());
  EXPECT_EQ(20, read.FileVersion);
  EXPECT_EQ(ToHex(EmptyProjectFile()), ToHex(ProjectBytes(read)));
}

TEST_F(ProjectFileTest, NamePasswordAndTableKeyAsStored) {
  Project.Name = "Kunden";
  std::string bytes = ProjectBytes(Project);
  // Offset 8 is just behind the magic and the version: length 6, the six letters, then the empty
  // master password.
  EXPECT_EQ("06 00 4B 75 6E 64 65 6E 00 00", ToHex(bytes.substr(8, 10)));

  Project.SetMasterPassword("abc", 0x0F0F0F0F);
  auto family = std::make_unique<THldProjectFamily>();
  family->SetTableKey(0x0F0F0F0F, 0x12345678);
  Project.AddFamily(std::move(family));
  bytes = ProjectBytes(Project);
  // The name took 2 + 6 bytes, so the master password starts at 16: length 3, three scrambled
  // bytes, then the empty admin password.
  EXPECT_EQ("03 00 9C 9D 9E 00 00", ToHex(bytes.substr(16, 7)));
  // Family: name, file, flags, position, no elements, password, key.
  const size_t family0 = 16 + 5 + 2 + 2 * 3 + 4 + 2 * 2 + 4 + 81 + 2 + 2 + 2;
  // The family starts at offset 128. Its last four bytes are the key combined with the master key,
  // low byte first: 0x12345678 ^ 0x0F0F0F0F = 0x1D3B5977, stored as 77 59 3B 1D. They are there
  // because a master password is set.
  EXPECT_EQ("00 00 00 00 0F 00 01 00 00 00 00 00 77 59 3B 1D", ToHex(bytes.substr(family0, 16)));
}

TEST_F(ProjectFileTest, FullFileReadsIntoFullNamesAndWritesBackByteForByte) {
  Load(FullProjectFile());
  const std::string root = Dir.Path();
  EXPECT_EQ("Kunden", Project.Name);
  EXPECT_EQ("abc", Project.GetMasterPassword());
  EXPECT_EQ("x", Project.GetAdminPassword());
  EXPECT_EQ(TApplicationType::atSDI, Project.ApplicationType());
  EXPECT_TRUE(Project.IncludePassword());
  EXPECT_EQ(THelpLevel::hlContext, Project.HelpLevel());
  EXPECT_EQ(Folder + "b/app.ico", Project.IconFile);
  EXPECT_EQ(root + "/h/daten/", Project.Database().Location());
  EXPECT_EQ("ProjectDb", Project.Database().Name());
  ASSERT_EQ(2, Project.GetFamilyCount());

  THldProjectFamily* kunde = Project.GetFamily(0);
  EXPECT_EQ(root + "/h/daten/Daten/Kunde.dat", kunde->FileName());
  EXPECT_EQ("pw", kunde->GetTablePassword());
  // The table key comes out right only with the master key it was combined with.
  EXPECT_EQ(0x12345678u, kunde->GetTableKey(0x0F0F0F0F));
  // The form's module is not counted; it is reached through the form below.
  ASSERT_EQ(3, kunde->GetElementCount());
  auto* form = dynamic_cast<THldProjectForm*>(kunde->GetElement(0));
  ASSERT_NE(nullptr, form);
  EXPECT_EQ(0xFEFF, form->Flags());
  EXPECT_EQ(Folder + "Eingabe.frm", form->FileName());
  EXPECT_EQ("Kunde.Eingabe.Modul_Eingabe", form->GetFormModule()->CompleteName());
  EXPECT_EQ(Folder + "Eingabe.mod", form->GetFormModule()->FileName());
  EXPECT_NE(nullptr, dynamic_cast<THldProjectReport*>(kunde->GetElement(1)));
  EXPECT_EQ(Folder + "sub/Modul.mod", kunde->GetElement(2)->FileName());
  // Without a form the module belongs to the family directly, unlike the one taken from the form
  // above.
  EXPECT_EQ(nullptr, dynamic_cast<THldProjectModule*>(kunde->GetElement(2))->Form());

  THldProjectFamily* auftrag = Project.GetFamily(1);
  EXPECT_EQ(root + "/h/daten/Auftrag.dat", auftrag->FileName());
  EXPECT_EQ(TTablePosition::tpInstall, auftrag->Position());
  EXPECT_TRUE(auftrag->Exclusive());
  EXPECT_EQ(root + "/h/jobs/Job.job", auftrag->GetElement(0)->FileName());
  EXPECT_NE(nullptr, dynamic_cast<THldProjectJob*>(auftrag->GetElement(0)));

  // Writing turns the expanded names back into their stored form, so the bytes must match the
  // input exactly.
  EXPECT_EQ(ToHex(FullProjectFile()), ToHex(ProjectBytes(Project)));

  // The model built by hand writes the same bytes.
  THldProject built;
  // Guards against a reader and a writer that share the same mistake: this model never went
  // through the reader.
  BuildFullProject(built, root);
  EXPECT_EQ(ToHex(FullProjectFile()), ToHex(ProjectBytes(built)));
}

TEST_F(ProjectFileTest, MagicAndVersionsRefused) {
  // The last letter of the magic is wrong; the next two inputs are too short to hold a magic at
  // all.
  EXPECT_EQ(kNotAProject, LoadError(HexString("57 4B 44 42 50 58 14 00")));
  EXPECT_EQ(kNotAProject, LoadError("WKDBP"));
  EXPECT_EQ(kNotAProject, LoadError(""));
  // The version is read as a signed number: 0xFFFF is -1 and 0x8000 is -32768, so both count as
  // too old and not as newer.
  for (uint16_t version : {17, 0xFFFF, 0x8000})
    EXPECT_EQ(kOldFormat, LoadError(Header(version) + HexString("00 00 00 00 00 00"))) << version;
}

TEST_F(ProjectFileTest, Version18HasNoDatabaseRecordAndNoFormModule) {
  // One family with one element of kind 1. The form's record ends with its flags word, and the
  // file ends there too.
  const std::string v18 = Header(18) + HexString("01 00") + Str("Kunde") + Str("Kunde.dat") +
                          HexString("0F 00 01 00 01 00 01 00") + Str("Eingabe") + Str("Eingabe.frm") +
                          HexString("00 00");
  Load(v18);
  EXPECT_EQ(18, Project.FileVersion);
  // Without a database record the project folder becomes the database folder, and the table name
  // below is resolved against it.
  EXPECT_EQ(Folder, Project.Database().Location());
  auto* form = dynamic_cast<THldProjectForm*>(Project.GetFamily(0)->GetElement(0));
  ASSERT_NE(nullptr, form);
  // A stored 0 stays 0 in version 18; the special meaning of 0 belongs to version 19.
  EXPECT_EQ(0, form->Flags());
  // The module object exists although the file has none, with empty name and file name.
  EXPECT_EQ("", form->GetFormModule()->Name());
  EXPECT_FALSE(form->HasFormModuleFile());
  EXPECT_EQ(Folder + "Kunde.dat", Project.GetFamily(0)->FileName());
  // Written as version 20: the module's fields and an empty location.
  const std::string v20 = HexString("57 4B 44 42 50 4A 14 00") + v18.substr(8) + HexString("00 00 00 00") +
                          HexString("00 00 00 00");
  // The first four added bytes are the module's empty name and file name, the other four the empty
  // database name and location.
  EXPECT_EQ(ToHex(v20), ToHex(ProjectBytes(Project)));
  // Saving does not change the project, so FileVersion still tells what was read.
  EXPECT_EQ(18, Project.FileVersion);
}

TEST_F(ProjectFileTest, FormFlagsByVersion) {
  struct Case {
    uint16_t Version;
    uint16_t Stored;
    uint16_t Read;
  };
  // 0 is turned into full flags just for version 19. The case with 5 shows that other values of
  // that version pass unchanged, and 20 and 21 show that a real 0 is kept from then on.
  for (const Case& c : {Case{19, 0, 0xFFFF}, Case{19, 5, 5}, Case{20, 0, 0}, Case{21, 0, 0}}) {
    // Behind the flags come the module's name and file name, then the database's name and
    // location.
    const std::string file = Header(c.Version) + HexString("01 00") + Str("K") + Str("") +
                             HexString("0F 00 01 00 01 00 01 00") + Str("F") + Str("") + HexString(Word(c.Stored)) +
                             Str("M") + Str("") + Str("") + Str("");
    THldProject project;
    project.FileName = Project.FileName;
    LoadProjectBytes(project, file);
    auto* form = dynamic_cast<THldProjectForm*>(project.GetFamily(0)->GetElement(0));
    EXPECT_EQ(c.Read, form->Flags()) << c.Version << " " << c.Stored;
    EXPECT_EQ("M", form->GetFormModule()->Name());
    EXPECT_EQ(c.Version, project.FileVersion);
    // Always written as version 20; the version read stays.
    EXPECT_EQ("14 00", ToHex(ProjectBytes(project).substr(6, 2)));
  }
}

TEST_F(ProjectFileTest, ElementKindsRefused) {
  // 4 gets the message about lists, the others the one about an unknown element. Both texts reach
  // the caller because LoadFromStream replaces just EReadError with the damaged message.
  for (int16_t kind : {4, 0, 6, -1}) {
    const std::string file = Header(20) + HexString("01 00") + Str("K") + Str("") + HexString("0F 00 01 00 01 00") +
                             HexString(Word(uint16_t(kind))) + Str("E") + Str("") + Str("") + Str("");
    EXPECT_EQ(kind == 4 ? kList : kUnknown, LoadError(file)) << kind;
  }
}

TEST_F(ProjectFileTest, NegativeCountsReadAsNone) {
  // FB FF is -5. The two empty texts behind it must still be taken as the database record, or the
  // load would complain about leftover bytes.
  Load(Header(20) + HexString("FB FF") + Str("") + Str(""));
  EXPECT_EQ(0, Project.GetFamilyCount());
  // Now the element count is -5. Loading into the same project again is fine, as the family list
  // is cleared before reading.
  Load(Header(20) + HexString("01 00") + Str("K") + Str("") + HexString("0F 00 01 00 FB FF") + Str("") + Str(""));
  ASSERT_EQ(1, Project.GetFamilyCount());
  EXPECT_EQ(0, Project.GetFamily(0)->GetElementCount());
  const std::string written = ProjectBytes(Project);
  // The negative count is not kept: after name, file, flags and position the element count is
  // written as 0, followed by the empty database record.
  EXPECT_EQ("01 00 4B 00 00 0F 00 01 00 00 00 00 00 00 00", ToHex(written.substr(written.size() - 15)));
}

TEST_F(ProjectFileTest, StoredSettingsKeptAsRead) {
  // The three words after the header are the family count, the database name and the location.
  std::string file = Header(20) + HexString("00 00 00 00 00 00");
  // Application type 7, password switch 1, help level 3.
  const size_t type = 8 + 2 * 6 + 4 + 2 * 2;
  // Offset 28 holds the application type and, right behind it, the password switch. The help level
  // follows the icon field, at 28 + 4 + 81 = 113.
  file.replace(type, 4, HexString("07 00 01 00"));
  file.replace(type + 4 + 81, 2, HexString("03 00"));
  Load(file);
  // 7 and 3 are reported as a known type and level, yet the raw numbers are kept and written back
  // below.
  EXPECT_EQ(TApplicationType::atMDI, Project.ApplicationType());
  EXPECT_TRUE(Project.IncludePassword());
  EXPECT_EQ(THelpLevel::hlNone, Project.HelpLevel());
  std::string written = ProjectBytes(Project);
  EXPECT_EQ("07 00 01 00", ToHex(written.substr(type, 4)));
  EXPECT_EQ("03 00", ToHex(written.substr(type + 4 + 81, 2)));
  // A switch read as 1 is written as 1, but one set through the setter is written as -1, that is
  // FF FF.
  Project.SetIncludePassword(true);
  EXPECT_EQ("FF FF", ToHex(ProjectBytes(Project).substr(type + 2, 2)));
}

TEST_F(ProjectFileTest, TablePasswordsOnlyWithAMasterPassword) {
  auto family = std::make_unique<THldProjectFamily>();
  family->SetName("K");
  family->SetTablePassword("geheim");
  // With master key 0 the stored key is 77 itself. Neither it nor the password may show up in the
  // file, since the project has no master password.
  family->SetTableKey(0, 77);
  Project.AddFamily(std::move(family));
  const std::string written = ProjectBytes(Project);
  // Family: name, file, flags, position, element count; then the database.
  EXPECT_EQ(Str("K") + HexString("00 00 0F 00 01 00 00 00 00 00 00 00"),
            written.substr(written.size() - 15));
  // A file without master password but with table fields behind the family
  // reads them as the database record.
  Load(Header(20) + HexString("01 00") + Str("K") + Str("") + HexString("0F 00 01 00 00 00") + Str("db") +
       Str("x\\"));
  // The text behind the family went into the database name, not into the table password: an empty
  // master password means the family record ends with its elements.
  EXPECT_EQ("", Project.GetFamily(0)->GetTablePassword());
  EXPECT_EQ("db", Project.Database().Name());
}

TEST_F(ProjectFileTest, FileNamesStoredRelative) {
  const std::string root = Dir.Path();
  struct Case {
    std::string Location, Table, Element, Icon;
    std::string StoredLocation, StoredTable, StoredElement, StoredIcon;
  };
  // The cases are a database in the project folder, one in a folder beside it, and a single-file
  // database. The icon below /opt shares just the root with the project and is therefore stored
  // with its full path.
  const Case cases[] = {
      {Folder, Folder + "Kunde.dat", Folder + "Kunde.frm", "", "", "Kunde.dat", "Kunde.frm", ""},
      {root + "/h/daten/", root + "/h/daten/Daten/Kunde.dat", Folder + "x/Kunde.frm", "/opt/a.ico", "..\\daten\\",
       "Daten\\Kunde.dat", "x\\Kunde.frm", "\\opt\\a.ico"},
      {Folder + "K.kdbd", "\\Kunde.dat", Folder + "Kunde.frm", Folder + "b/a.ico", "K.kdbd", "\\Kunde.dat",
       "Kunde.frm", "b\\a.ico"},
  };
  for (const Case& c : cases) {
    THldProject project;
    project.FileName = Folder + "Kunden.kdb";
    project.SetDatabaseLocation(c.Location);
    project.IconFile = c.Icon;
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName("K");
    family->SetFileName(c.Table);
    // The owner pointer stays valid when the family is moved into the project below, because the
    // move passes on the unique_ptr and not the object.
    auto report = std::make_unique<THldProjectReport>(family.get());
    report->SetName("R");
    report->SetFileName(c.Element);
    family->AddElement(std::move(report));
    project.AddFamily(std::move(family));

    // The header is cut after 32 bytes, at the icon field, so that the case's own icon can take
    // its place. Behind it follow help level, links and one family; 02 00 is the kind code of a
    // report.
    const std::string expected = Header(20).substr(0, 8 + 2 * 6 + 4 + 2 * 2 + 4) + Fixed81(c.StoredIcon) +
                                 HexString("00 00 00 00 01 00") + Str("K") + Str(c.StoredTable) +
                                 HexString("0F 00 01 00 01 00 02 00") + Str("R") + Str(c.StoredElement) + Str("") +
                                 Str(c.StoredLocation);
    const std::string written = ProjectBytes(project);
    EXPECT_EQ(ToHex(expected), ToHex(written)) << c.Location;

    THldProject read;
    read.FileName = project.FileName;
    LoadProjectBytes(read, written);
    const std::string location = c.Location;
    EXPECT_EQ(location, read.Database().Location());
    // The table of the single-file database comes back with its leading "\", not as a path on
    // disk.
    EXPECT_EQ(c.Table, read.GetFamily(0)->FileName());
    EXPECT_EQ(c.Element, read.GetFamily(0)->GetElement(0)->FileName());
    // Writing what was read must give the same bytes again, so stored names do not drift from one
    // save to the next.
    EXPECT_EQ(ToHex(written), ToHex(ProjectBytes(read)));
  }
}

// The first folder of a full path ("tmp" of "/tmp/kdbos-1").
std::string TopFolder(const std::string& Path) { return Path.substr(1, Path.find('/', 1) - 1); }

// A scratch folder that shares only the root with the folder Other: in
// /var/tmp or /dev/shm, else right below "/".
class TOtherRootDir {
public:
  explicit TOtherRootDir(const std::string& Other) {
    // The first parent that can be written to and lies under another top folder is taken. "/"
    // comes last, as creating a folder there usually needs special rights.
    for (const char* parent : {"/var/tmp/", "/dev/shm/", "/"}) {
      std::string pattern = std::string(parent) + "kdbroot-XXXXXX";
      // mkdtemp replaces the six X in place, so from here on pattern is the real path. A null
      // result means the folder could not be made, and the next parent is tried.
      if (mkdtemp(pattern.data()) == nullptr) continue;
      // "/var/tmp/kdbroot-a1b2c3" gives "var". A folder right below the root has no second "/":
      // find returns npos, and npos - 1 is still longer than the text, so the whole name is taken.
      if (TopFolder(pattern) != TopFolder(Other)) {
        FPath = pattern;
        return;
      }
      // This folder shares more than the root with Other, so it is removed again before the next
      // parent is tried.
      rmdir(pattern.c_str());
    }
    throw std::runtime_error("no folder outside the temporary folder's top folder");
  }
  ~TOtherRootDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// Gives a full path the form it has in the file. The length does not change, which the size
// arithmetic in the next test relies on.
std::string WithBackslashes(std::string Name) {
  for (char& c : Name)
    if (c == '/') c = '\\';
  return Name;
}

// A project on one root whose database, form with module and icon lie on
// others is saved and opened again: every name comes back as the full name
// of a file that is there.  Only a table of a single-file database keeps
// its leading "\".
TEST_F(ProjectFileTest, NamesSharingOnlyTheRootComeBackFull) {
  ASSERT_EQ(0, mkdir((Dir.Path() + "/h").c_str(), 0777));
  ASSERT_EQ(0, mkdir(Folder.c_str(), 0777));
  // Each differs from the project in its top folder; among themselves the three may well share a
  // parent.
  const TOtherRootDir data(Folder), forms(Folder), icons(Folder);
  ASSERT_EQ(0, mkdir((data.Path() + "/daten").c_str(), 0777));
  struct Case {
    std::string Location, Table, StoredTable;
  };
  const Case cases[] = {
      {data.Path() + "/daten/", data.Path() + "/daten/Kunde.dat", "Kunde.dat"},
      {data.Path() + "/daten/K.kdbd", "\\Kunde.dat", "\\Kunde.dat"},
  };
  const std::string form = forms.Path() + "/Kunde.frm", module = forms.Path() + "/Kunde.mod";
  const std::string icon = icons.Path() + "/app.ico";
  // The files must exist, as the names read back are looked up on disk. One byte is enough, since
  // their content is not read.
  for (const std::string& file : {data.Path() + "/daten/Kunde.dat", data.Path() + "/daten/K.kdbd", form, module, icon})
    WriteWholeFile(file, TBytes{1});
  for (const Case& c : cases) {
    THldProject project;
    project.FileName = Folder + "Kunden.kdb";
    project.SetDatabaseLocation(c.Location);
    project.IconFile = icon;
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName("Kunde");
    family->SetFileName(c.Table);
    auto element = std::make_unique<THldProjectForm>(family.get());
    element->SetName("Eingabe");
    element->SetFileName(form);
    element->GetFormModule()->SetName("Modul");
    element->GetFormModule()->SetFileName(module);
    family->AddElement(std::move(element));
    project.AddFamily(std::move(family));
    project.SaveToFile();

    // Stored full, with "\" for "/", as the file has always held them.
    const TBytes bytes = ReadWholeFile(project.FileName);
    const std::string written(bytes.begin(), bytes.end());
    // The offset adds up to 32, where the icon field starts. The path has to fit into 80 bytes, or
    // saving raises an error.
    EXPECT_EQ(Fixed81(WithBackslashes(icon)), written.substr(8 + 2 * 6 + 4 + 2 * 2 + 4, 81));
    EXPECT_NE(std::string::npos, written.find(Str("Kunde") + Str(c.StoredTable)));
    EXPECT_NE(std::string::npos, written.find(Str("Eingabe") + Str(WithBackslashes(form))));
    EXPECT_NE(std::string::npos, written.find(Str("Modul") + Str(WithBackslashes(module))));
    // The location is the last text of the file: two bytes of length and as many characters as the
    // full name has.
    EXPECT_EQ(Str(WithBackslashes(c.Location)), written.substr(written.size() - 2 - c.Location.size()));

    THldProject read;
    read.FileName = project.FileName;
    read.LoadFromFile();
    EXPECT_EQ(c.Location, read.Database().Location());
    EXPECT_EQ(c.Table, read.GetFamily(0)->FileName());
    EXPECT_EQ(icon, read.IconFile);
    const auto* readForm = dynamic_cast<THldProjectForm*>(read.GetFamily(0)->GetElement(0));
    ASSERT_NE(nullptr, readForm);
    EXPECT_EQ(form, readForm->FileName());
    EXPECT_EQ(module, readForm->GetFormModule()->FileName());
    // The location is a folder in one case and a single file in the other, so either kind of
    // existence counts.
    for (const std::string& file : {read.Database().Location(), read.IconFile, readForm->FileName(),
                                    readForm->GetFormModule()->FileName()})
      EXPECT_TRUE(SysFileExists(file) || SysDirectoryExists(file)) << file;
    // "\Kunde.dat" lies inside K.kdbd and has no file of its own to look for.
    if (c.Table[0] == '/') {
      EXPECT_TRUE(SysFileExists(read.GetFamily(0)->FileName()));
    }
    EXPECT_EQ(read.GetFamily(0), read.FindFamilyByFileName(c.Table));
    // The lookup must give the very form object read above, not just one with an equal name.
    EXPECT_EQ(readForm, read.FindElementByFileName(form));
    EXPECT_EQ(ToHex(written), ToHex(ProjectBytes(read)));
  }
}

// A project named relative to the current directory stores its names
// relative to its folder as any other, and reads them back full.
TEST_F(ProjectFileTest, RelativeProjectNameStoresNamesRelativeToItsFolder) {
  // Must stay alive to the end of the test: the first read below names the project relative to the
  // current directory.
  const TCurrentDirectory current(Dir.Path());
  THldProject project;
  project.FileName = "kunden/Kunden.kdb";
  project.SetDatabaseLocation("kunden/Daten/");
  project.IconFile = "kunden/app.ico";
  auto family = std::make_unique<THldProjectFamily>();
  family->SetName("K");
  family->SetFileName("kunden/Daten/Kunde.dat");
  auto report = std::make_unique<THldProjectReport>(family.get());
  report->SetName("R");
  report->SetFileName("kunden/sub/Kunde.ber");
  family->AddElement(std::move(report));
  project.AddFamily(std::move(family));

  // The names lose the "kunden/" they share with the project file, and the table is taken relative
  // to the database folder "Daten".
  const std::string expected = Header(20).substr(0, 8 + 2 * 6 + 4 + 2 * 2 + 4) + Fixed81("app.ico") +
                               HexString("00 00 00 00 01 00") + Str("K") + Str("Kunde.dat") +
                               HexString("0F 00 01 00 01 00 02 00") + Str("R") + Str("sub\\Kunde.ber") + Str("") +
                               Str("Daten\\");
  const std::string written = ProjectBytes(project);
  EXPECT_EQ(ToHex(expected), ToHex(written));

  const std::string full = Dir.Path() + "/kunden/";
  // The same bytes are opened once by relative and once by full project name. Both must give the
  // same full names, although the project was built with relative ones.
  for (const std::string& name : {std::string("kunden/Kunden.kdb"), full + "Kunden.kdb"}) {
    THldProject read;
    read.FileName = name;
    LoadProjectBytes(read, written);
    EXPECT_EQ(full + "Daten/", read.Database().Location()) << name;
    EXPECT_EQ(full + "Daten/Kunde.dat", read.GetFamily(0)->FileName()) << name;
    EXPECT_EQ(full + "sub/Kunde.ber", read.GetFamily(0)->GetElement(0)->FileName()) << name;
    EXPECT_EQ(full + "app.ico", read.IconFile) << name;
  }
}

TEST_F(ProjectFileTest, LocationWithoutDelimiterIsTheDatabaseFolder) {
  // Without the closing "/" the location could be taken for a file name, with the project folder
  // as its folder. The table name below would then be stored as "Daten\Kunde.dat".
  Project.SetDatabaseLocation(Folder + "Daten");
  auto family = std::make_unique<THldProjectFamily>();
  family->SetName("K");
  family->SetFileName(Folder + "Daten/Kunde.dat");
  Project.AddFamily(std::move(family));
  const std::string written = ProjectBytes(Project);
  // 0F 00 is the family's flags word, which ties the match to the table's file name in its record.
  EXPECT_NE(std::string::npos, written.find(Str("Kunde.dat") + HexString("0F 00")));
  // The last ten bytes are the empty database name (2) and the location with its delimiter added
  // (2 + 6).
  EXPECT_EQ(Str("") + Str("Daten\\"), written.substr(written.size() - 10));
  THldProject read;
  read.FileName = Project.FileName;
  LoadProjectBytes(read, written);
  EXPECT_EQ(Folder + "Daten/Kunde.dat", read.GetFamily(0)->FileName());
}

TEST_F(ProjectFileTest, IconFieldWithoutZeroByteReads80Bytes) {
  std::string file = Header(20) + HexString("00 00 00 00 00 00");
  const size_t icon = 8 + 2 * 6 + 4 + 2 * 2 + 4;
  // Fills the field at offset 32 completely, leaving no zero byte to end the text. The last of the
  // 81 bytes is not part of the name.
  file.replace(icon, 81, std::string(81, 'a'));
  Load(file);
  EXPECT_EQ(Folder + std::string(80, 'a'), Project.IconFile);
}

TEST_F(ProjectFileTest, DamagedFilesRaiseTheDamagedMessage) {
  const std::string full = FullProjectFile();
  // Cuts the file at each length. Below 6 bytes the magic itself is incomplete; from 6 on the
  // magic is right and the missing rest counts as damage.
  for (size_t cut = 0; cut < full.size(); ++cut)
    EXPECT_EQ(cut < 6 ? kNotAProject : kDamaged, LoadError(full.substr(0, cut))) << cut;

  const std::string header = Header(20);
  const std::string hugeText = HexString("57 4B 44 42 50 4A 14 00 FF FF");
  const std::string families = header + HexString("FF 7F");
  const std::string elements = header + HexString("01 00") + Str("K") + Str("") + HexString("0F 00 01 00 FF 7F");
  // Lengths and counts that promise more than the file holds: a text of 65535 bytes, 32767
  // families and 32767 elements, each with nothing behind it. Reading has to stop at the end of
  // the data.
  for (const std::string& file : {hugeText, families, elements}) EXPECT_EQ(kDamaged, LoadError(file));
}

// Bytes after the database record were once taken as part of the file;
// only a newer version stores anything there.
TEST_F(ProjectFileTest, BytesAfterTheLastRecordAreDamageUnlessNewer) {
  const std::string full = FullProjectFile();
  // A single extra byte is enough, because a file of version 20 or older must end exactly where
  // reading stops.
  EXPECT_EQ(kDamaged, LoadError(full + "x"));
  std::string newer = full + "mehr";
  // Byte 6 is the low byte of the version, so the file now claims to be version 21 and may carry
  // data this reader does not know.
  newer[6] = 21;
  EXPECT_EQ("(read)", LoadError(newer));
}

TEST_F(ProjectFileTest, FileOver16MBIsDamaged) {
  ASSERT_EQ(0, mkdir((Dir.Path() + "/h").c_str(), 0777));
  ASSERT_EQ(0, mkdir(Folder.c_str(), 0777));
  const std::string full = FullProjectFile();
  WriteWholeFile(Project.FileName, TBytes(full.begin(), full.end()));
  // truncate makes the file longer here and fills it with zeros. The front stays a valid project,
  // so it is the size that gets it refused.
  ASSERT_EQ(0, truncate(Project.FileName.c_str(), 17 * 1024 * 1024));
  try {
    Project.LoadFromFile();
    FAIL() << "read";
  } catch (const EReadError& e) {
    EXPECT_EQ(kDamaged, Utf8Message(e));
  }
  // The size is checked before the content is read, so the project is still empty.
  EXPECT_EQ(0, Project.GetFamilyCount());
}

TEST_F(ProjectFileTest, FailedReadKeepsWhatWasRead) {
  const std::string full = FullProjectFile();
  // Cut inside the second family: the first is kept.
  const size_t auftrag = full.find(Str("Auftrag") + Str("Auftrag.dat"));
  // The cut leaves the length and three letters of the second family's name, so reading that name
  // fails.
  EXPECT_THROW(Load(full.substr(0, auftrag + 5)), EReadError);
  EXPECT_EQ("Kunden", Project.Name);
  // A family joins the project after its record is complete, so the broken second one is dropped.
  // File names are expanded after the database record, which this read does not reach, so those of
  // the first family are still in stored form.
  ASSERT_EQ(1, Project.GetFamilyCount());
  EXPECT_EQ(3, Project.GetFamily(0)->GetElementCount());
}

}  // namespace
