// The files of new project elements.
#include "app/shell/HldTemplates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "access/tests/support/FileBytes.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"

namespace {

namespace fs = std::filesystem;

// The lines of a text ended by CR LF; fails on a bare LF or a last line
// without CR LF.
std::vector<std::string> CrLfLines(const std::string& Text) {
  // An empty text gives no lines. "a\r\n\r\n" gives "a" and "", since every terminator closes a
  // line and a blank line counts as one.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without CR LF";
      break;
    }
    lines.push_back(Text.substr(start, end - start));
    // The search above stops only at CR LF, so a bare LF would stay inside the line it should have
    // ended. The check does not abort, and the remaining lines are still collected.
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << lines.back();
    start = end + 2;
  }
  return lines;
}

// Gives each test an empty folder of its own, named after the process id so that test processes
// running side by side do not share files. The folder goes with all its contents after the test.
class TemplatesTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("kdb_templates_" + std::to_string(getpid()));
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }
  std::string File(const std::string& Name) const { return (Folder / Name).string(); }
  fs::path Folder;
};

TEST_F(TemplatesTest, JobTemplateNamesTheFamilyInWindows1252Lines) {
  WriteNewJob(File("Kunde-Datenbankjob.job"), "Kunde");
  const std::vector<std::string> lines = CrLfLines(ReadFileBytes(File("Kunde-Datenbankjob.job")));
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[0], ".REPORT");
  EXPECT_EQ(lines[1], "..Datenbankjob f\xFCr Tabelle Kunde");
  for (size_t empty : {16u, 21u, 27u}) EXPECT_EQ(lines[empty - 1], "") << empty;
  EXPECT_EQ(lines[6], ".FONT \xDCs1=Arial,24,b");
  EXPECT_EQ(lines[23], ".Fu\xDF");
  EXPECT_EQ(lines[37], "=>Zusammenfassung");
}

TEST_F(TemplatesTest, ModuleAndReportBytes) {
  WriteNewModule(File("Auftrag-Modul.mod"), "Auftrag");
  // The literal is split after \xFC because the next letter, f, is itself a hexadecimal digit and
  // would otherwise be read as part of the escape.
  EXPECT_EQ(ReadFileBytes(File("Auftrag-Modul.mod")),
            "..Modul f\xFCr Tabelle Auftrag\r\n.SV 1\r\n..Strenge Typ-Pr\xFC" "fung bei Zuweisung an Variable\r\n");
  WriteNewReport(File("r.ber"));
  // The length is given because the last byte is zero, where a plain C string would end after
  // seven bytes. The two bytes after the magic are 59, low byte first.
  EXPECT_EQ(ReadFileBytes(File("r.ber")), std::string("WKDBRP\x3B\x00", 8));
}

TEST_F(TemplatesTest, AnEmptyFormReadsBackAsTheEmptyDefaultForm) {
  WriteNewForm(File("f.frm"), nullptr);
  EXPECT_EQ(ReadFileBytes(File("f.frm")).substr(0, 8), std::string("WKDBMS\x3B\x00", 8));
  THldMask read;
  LoadFormFile(read, File("f.frm"));
  THldMask expected;
  CreateDefaultEntryForm(expected, nullptr);
  // Masks are compared through their saved bytes. Both are saved with the same folder, so a
  // difference can only come from the forms themselves.
  EXPECT_EQ(SaveFormToBytes(read, Folder.string() + "/"), SaveFormToBytes(expected, Folder.string() + "/"));
}

TEST_F(TemplatesTest, AnExistingFileIsReplacedAndAFailureLeavesNothing) {
  // The stream is a temporary, closed at the end of this statement, so the old text is on disk
  // before the module is written over it.
  std::ofstream(File("m.mod")) << "old text that is longer than the new one and more and more and more";
  WriteNewModule(File("m.mod"), "K");
  EXPECT_EQ(ReadFileBytes(File("m.mod")).substr(0, 23), "..Modul f\xFCr Tabelle K\r\n");
  // A folder that is gone, and one that cannot be written.
  EXPECT_THROW(WriteNewJob(File("gone/x.job"), "K"), EInOutError);
  fs::create_directories(Folder / "ro");
  fs::permissions(Folder / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Some accounts, such as root, may write in spite of the permissions. The failure cases are run
  // only where the folder really refuses writing.
  if (access((Folder / "ro").c_str(), W_OK) != 0) {
    EXPECT_THROW(WriteNewReport(File("ro/r.ber")), EInOutError);
    EXPECT_THROW(WriteNewForm(File("ro/f.frm"), nullptr), EInOutError);
    // Empty means that neither the target nor a temporary file was left by the two failed writes.
    EXPECT_TRUE(fs::is_empty(Folder / "ro"));
  }
  fs::permissions(Folder / "ro", fs::perms::owner_all);
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared. The exact list also shows that no temporary file stayed beside "m.mod".
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Folder)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"m.mod", "ro"}));
}

TEST_F(TemplatesTest, ANewJobBesideTheProgramIsCopiedWhateverTheFamily) {
  std::string dir, name;
  SplitFilePath(SysProgramFileName(), dir, name);
  const std::string own = dir + "new.job";
  // Stops the test before it would overwrite, and later delete, a "new.job" that it did not
  // create.
  ASSERT_FALSE(fs::exists(own));
  // Mixes a bare LF, a CR LF and a last line without an end. The copy must come out with CR LF
  // after each of the three.
  std::ofstream(own, std::ios::binary) << ".REPORT\n..eigene Vorlage\r\n.DATEN";
  WriteNewJob(File("a.job"), "Kunde");
  WriteNewJob(File("b.job"), "Auftrag");
  // Left in place, the file would replace the built-in template in other tests that call
  // WriteNewJob.
  fs::remove(own);
  EXPECT_EQ(ReadFileBytes(File("a.job")), ".REPORT\r\n..eigene Vorlage\r\n.DATEN\r\n");
  EXPECT_EQ(ReadFileBytes(File("b.job")), ReadFileBytes(File("a.job")));
}

using TemplatesCompileTest = LanguageTest;

TEST_F(TemplatesCompileTest, TheJobAndModuleTemplatesCompile) {
  THldProjectFamily& family = AddFamily("Neu", {{'j', "Job"}, {'m', "Mod"}});
  // The empty files only provide the paths inside the project; both are replaced by the templates
  // before compiling.
  const std::string job = WriteProjectFile("Neu-Datenbankjob.job", "");
  const std::string mod = WriteProjectFile("Neu-Modul.mod", "");
  WriteNewJob(job, "Neu");
  WriteNewModule(mod, "Neu");
  // The elements stand in the order given to AddFamily: 0 is the job, 1 the module.
  family.GetElement(0)->SetFileName(job);
  family.GetElement(1)->SetFileName(mod);
  EXPECT_TRUE(Frame->CompileApplication(true)) << testing::PrintToString(Messages());
}

}  // namespace
