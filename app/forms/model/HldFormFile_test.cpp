/*
 * Loads form files whose bytes are put together by hand and checks the fields read, the error
 * texts and the bytes written back. Load and LoadError work in memory, while the tests of
 * SaveFormFile use a temporary folder. The byte builders stack up: Body wraps pages in a head and
 * a tail, OnePage wraps elements in a page, and the nesting builders supply such elements. A
 * version-59 file is expected to come back byte for byte, an older one in the layout of version
 * 59.
 */
#include "app/forms/model/HldFormFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/tests/support/FormFileBytes.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The span does not own the bytes, so the string must outlive the load; a temporary in the same
// call expression does.
std::span<const uint8_t> Span(const std::string& Bytes) {
  return {reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
}

void Load(THldMask& Form, const std::string& Bytes, std::string_view FileName = "/daten/p/Kunden.frm") {
  // The last argument is the folder that linked file names are resolved against.
  LoadFormFromBytes(Form, Span(Bytes), FileName, "/daten/p/");
}

// The message of the exception that loading Bytes raises, in UTF-8.
std::string LoadError(const std::string& Bytes, std::string_view FileName = "/daten/p/Kunden.frm") {
  THldMask form;
  try {
    Load(form, Bytes, FileName);
  } catch (const Exception& e) {
    return e.what();
  }
  // Stands for a load without an exception; the search for the deepest nesting compares against
  // this text.
  return "(no error)";
}

const std::string kDamaged = "Die Formulardatei Kunden.frm ist beschädigt.";

std::string FileText(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A body of Version without formats and with the given pages bytes.
std::string Body(int16_t Version, int32_t PageCount, const std::string& Pages) {
  TFormBytes b;
  // After the head come a format count of zero, 64 zero bytes, 12 more bytes and the page count.
  // The bodies built further down follow the same order.
  b.Raw(FormFileHead(Version)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(PageCount);
  b.Raw(Pages);
  AppendEmptyTail(b, Version);
  return b.Bytes();
}

TEST(HldFormFile, NewFormWritesTheHeadAndAnEmptyBody) {
  THldMask form;
  const std::string written = SaveFormToBytes(form, "/daten/p/");
  // 8 bytes of head, 2 + 64 + 12 + 2 up to the page count, and a tail of 29: 9 bytes of fixed
  // fields, seven empty texts of 2 bytes and three 2-byte filter entries.
  EXPECT_EQ(written.size(), 117u);
  EXPECT_EQ(written, EmptyFormFile());
  // Six letters, then the version in 16 bits with the low byte first: 59 is 3B 00. This is why the
  // tests below change the version through byte 6.
  EXPECT_EQ(written.substr(0, 8), std::string("\x57\x4B\x44\x42\x4D\x53\x3B\x00", 8));
}

TEST(HldFormFile, RefusesOtherMagicAndVersions) {
  std::string wrong = EmptyFormFile();
  wrong[0] = 'X';
  EXPECT_EQ(LoadError(wrong), "Wrong form file type.");
  std::string v42 = EmptyFormFile();
  v42[6] = 42;
  EXPECT_EQ(LoadError(v42, "/a/b/Alt.frm"),
            "Alte Version der Formulardatei Alt.frm.\r\nKestrelDB Studio setzt Formulardateien von HLD 3 voraus. "
            "Bitte öffnen Sie das Formular in HLD 3, ändern Sie es etwas ab und speichern Sie es dann wieder.");
  std::string v60 = EmptyFormFile();
  v60[6] = 60;
  // The message names the file without its folder, for a path with backslashes too.
  EXPECT_EQ(LoadError(v60, "C:\\formulare\\Neu.frm"),
            "Das Formular Neu.frm wurde mit einer neueren KestrelDB Studio Version bearbeitet und kann daher nicht "
            "geöffnet werden.\r\nInstallieren Sie bitte die aktuellste KestrelDB Studio Version oder wenden Sie "
            "sich an den Hersteller.");
  // One byte short of a full head: the version cannot be read, so this counts as damage and not as
  // a wrong version.
  EXPECT_EQ(LoadError(std::string("WKDBMS\x3B", 7)), kDamaged);
  EXPECT_EQ(LoadError(Body(59, 1, TFormBytes().I16(8).Str("").Zeros(30).Bytes())),
            "Unbekannter Typ für Masken-Seite.");
}

TEST(HldFormFile, ReadsTheBodyFieldsAndPagesOfEachVersion) {
  // A group page with no elements: before version 48 its expression comes
  // before the element count, from 48 on after it.
  const std::string v47Page =
      TFormBytes().I16(1).Str("G").I16(100).I16(50).I32(0xFF00000Fu).I16(1).I16(2).Str("").I8(3).Str("Ort").I16(0).Bytes();
  THldMask form;
  Load(form, Body(47, 1, v47Page));
  ASSERT_EQ(form.GetPageCount(), 1);
  auto* group = dynamic_cast<THldGroupPage*>(form.GetPage(0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GroupExpression, "Ort");
  EXPECT_EQ(group->PageType, 1);
  EXPECT_EQ(group->Width, 100);
  EXPECT_EQ(group->FreeValue2, 2);
  EXPECT_EQ(group->FreeByte, 3);
  const std::string written = SaveFormToBytes(form, "/daten/p/");
  const std::string v59Page =
      TFormBytes().I16(1).Str("G").I16(100).I16(50).I32(0xFF00000Fu).I16(1).I16(2).Str("").I8(3).I16(0).Str("Ort").Bytes();
  // Clipping the expected bytes to the written length compares the content; the size check after
  // it catches bytes missing at the end.
  EXPECT_EQ(written, Body(59, 1, v59Page).substr(0, written.size()));
  EXPECT_EQ(written.size(), Body(59, 1, v59Page).size());

  struct Case {
    int16_t Version;
    uint8_t ShowSortOrderList;
  } cases[] = {{43, 0}, {44, 1}, {56, 1}};
  for (const Case& c : cases) {
    THldMask f;
    // A value that no load gives, so a load that left the field untouched would show.
    f.ShowSortOrderList = 7;
    Load(f, Body(c.Version, 0, ""));
    EXPECT_EQ(f.ShowSortOrderList, c.ShowSortOrderList) << c.Version;
  }
  TFormBytes v57;
  // The last byte is ShowSortOrderList, which files carry from version 57 on. For older ones the
  // value follows from the version: 0 for 43, 1 from 44 on.
  v57.Raw(FormFileHead(57)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(0).I8(0);
  v57.I16(-1).I32(3).I16(1);
  // Seven different texts: one read too many or too few would keep "g" from arriving in
  // OnAfterLeave, the last of them.
  for (const char* text : {"a", "b", "c", "d", "e", "f", "g"}) v57.Str(text);
  // The menu, tool-bar and shortcut filters in this order. -1 stands for the standard filter,
  // while 0 is a filter of its own without entries.
  v57.I16(0).I16(0).I16(-1);
  THldMask f;
  Load(f, v57.Bytes());
  EXPECT_EQ(f.ShowSortOrderList, 0);
  EXPECT_EQ(f.ShowTabs, -1);
  EXPECT_EQ(f.TabFormat, 3);
  EXPECT_EQ(f.TablePage, 1);
  EXPECT_EQ(f.OnAfterLeave, "g");
  EXPECT_FALSE(f.MenuFilter->UseStandard);
  EXPECT_TRUE(f.AccelFilter->UseStandard);
}

TEST(HldFormFile, DamagedBodiesGiveTheDamagedFileError) {
  const std::string page = TFormBytes().I16(0).Str("S").I16(1).I16(1).I32(0).I16(0).I16(0).Str("").I8(0).I16(0).Bytes();
  const std::string file = Body(59, 1, page);
  // Starts behind the 8-byte head, so the cuts fall into the body. No shortened body may pass as a
  // complete form.
  for (size_t cut = 8; cut < file.size(); ++cut)
    EXPECT_EQ(LoadError(file.substr(0, cut)), kDamaged) << "cut at " << cut;
  // Counts with nothing behind them.
  for (int32_t count : {-1, 0, 32767}) {
    const std::string formats = TFormBytes().Raw(FormFileHead(59)).I16(count).Bytes();
    EXPECT_EQ(LoadError(formats), kDamaged) << count;
    const std::string pages =
        TFormBytes().Raw(FormFileHead(59)).I16(0).Zeros(64).Zeros(12).I16(count).Bytes();
    EXPECT_EQ(LoadError(pages), kDamaged) << count;
  }
  // One page is there, but 32767 are promised, so the reader takes the tail for further pages.
  EXPECT_EQ(LoadError(Body(59, 32767, page)), kDamaged);
}

// A body without pages whose menu and tool-bar filters are given.
std::string FiltersBody(const std::string& Menu, const std::string& Toolbar) {
  TFormBytes b;
  // Writes the tail by hand instead of using AppendEmptyTail, so that the first two of the three
  // filters can be replaced.
  b.Raw(FormFileHead(59)).I16(0).Zeros(64).Zeros(12).I16(0).I8(1).I16(0).I32(0).I16(0);
  for (int i = 0; i < 7; ++i) b.Str("");
  b.Raw(Menu).Raw(Toolbar).I16(-1);
  return b.Bytes();
}

TEST(HldFormFile, DamagedFiltersGiveTheDamagedFileError) {
  // Submenus nested Depth deep, each with a caption.
  auto nested = [](int Depth) {
    TFormBytes b;
    // One entry per level: the count 1, then -1 for a submenu and its caption. The next level's
    // count follows directly, and the 0 after the loop ends the innermost menu.
    for (int i = 0; i < Depth; ++i) b.I16(1).I16(-1).Str("S");
    b.I16(0);
    return b.Bytes();
  };
  THldMask shallow;
  Load(shallow, FiltersBody(nested(5), TFormBytes().I16(-1).Bytes()));
  // Depth 5 must load and depth 40 must not; the exact limit in between is left open here.
  EXPECT_EQ(LoadError(FiltersBody(nested(40), TFormBytes().I16(-1).Bytes())), kDamaged);

  // A tool bitmap whose size field is 0, 53 or beyond the end.
  const std::string bmp = SmallBmp(2, 1);
  // The size field of a bitmap starts at byte 2 with the low byte first. 53 is one less than the
  // 54 bytes that the file header (14) and the info header (40) take together.
  for (int32_t size : {0, 53, int32_t(bmp.size()) + 1000}) {
    std::string bad = bmp;
    bad[2] = char(size & 0xFF);
    bad[3] = char((size >> 8) & 0xFF);
    const std::string toolbar = TFormBytes().I16(1).I16(5).I16(99).Raw(bad).Str("").Bytes();
    EXPECT_EQ(LoadError(FiltersBody(TFormBytes().I16(-1).Bytes(), toolbar)), kDamaged) << size;
  }
  // The same tool-bar with the size field intact must load, which shows that the errors above come
  // from that field.
  const std::string good = TFormBytes().I16(1).I16(5).I16(99).Raw(bmp).Str("").Bytes();
  THldMask form;
  const std::string file = FiltersBody(TFormBytes().I16(-1).Bytes(), good);
  Load(form, file);
  EXPECT_EQ(SaveFormToBytes(form, "/daten/p/"), file);
}

TEST(HldFormFile, RefusesATextTooLongToStoreAndWritesNothing) {
  TTempDir dir;
  const std::string name = dir / "Kunden.frm";
  THldMask form;
  SaveFormFile(form, name);
  // The length of a text is stored in 16 bits, so 65535 characters are the most that fit.
  form.ValidityCondition.assign(70000, 'x');
  try {
    SaveFormFile(form, name);
    FAIL() << "saved";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Das Formularelement ValidityCondition enthält einen Text von mehr als 65535 Zeichen und kann nicht "
                 "gespeichert werden.");
  }
  std::ifstream in(name, std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file still holds the form of the first save, so the text was refused before the target was
  // replaced.
  EXPECT_EQ(onDisk, EmptyFormFile());
}

// Writes half the bytes into a temporary file beside the target, then
// fails as a full disk would.
bool HalfWriteThenFail(const std::string& Name, std::string_view Data) {
  // The stream is a temporary and closes at the end of this statement, before the file is deleted.
  std::ofstream(Name + ".tmp", std::ios::binary).write(Data.data(), std::streamsize(Data.size() / 2));
  SysDeleteFile(Name + ".tmp");
  // Set after the delete, which could otherwise leave another error code in its place.
  SysSetLastError(112);
  return false;
}

TEST(HldFormFile, AFailedWriteLeavesTheOldFile) {
  TTempDir dir;
  const std::string name = dir / "Kunden.frm";
  THldMask form;
  SaveFormFile(form, name);
  form.OnOpen = "Oeffnen";
  const THldFormFileWriter old = SetFormFileWriter(&HalfWriteThenFail);
  // EXPECT and not ASSERT: an ASSERT would leave the function on failure, and the failing writer
  // would stay installed for the tests that follow.
  EXPECT_THROW(SaveFormFile(form, name), EInOutError);
  SetFormFileWriter(old);
  THldMask back;
  LoadFormFile(back, name);
  EXPECT_EQ(back.OnOpen, "");
  // The form kept its change through the failed save and can be saved once the former writer is
  // back.
  SaveFormFile(form, name);
  THldMask again;
  LoadFormFile(again, name);
  EXPECT_EQ(again.OnOpen, "Oeffnen");
}

// A save puts a new file in the old one's place: a handle on the old file
// still reads the old form, the name now names another file.
TEST(HldFormFile, SaveReplacesTheFileAsAWhole) {
  TTempDir dir;
  const std::string name = dir / "Kunden.frm";
  THldMask form;
  SaveFormFile(form, name);
  // Opened before the second save. The open handle keeps the old file's data alive, and its inode
  // number cannot be given to the new file meanwhile, so comparing the two numbers below is
  // meaningful.
  std::ifstream old(name, std::ios::binary);
  struct stat before;
  ASSERT_EQ(0, stat(name.c_str(), &before));
  form.OnOpen = "Oeffnen";
  SaveFormFile(form, name);
  struct stat after;
  ASSERT_EQ(0, stat(name.c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino);
  const std::string oldBytes((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(EmptyFormFile(), oldBytes);
  THldMask back;
  LoadFormFile(back, name);
  EXPECT_EQ("Oeffnen", back.OnOpen);
}

// A process that may write only a few bytes more than the old form holds
// fails to save a larger one: the old form stays whole, and no other file
// is left beside it.
TEST(HldFormFile, WriteThatFailsOnDiskLeavesTheOldFormWhole) {
  TTempDir dir;
  const std::string name = dir / "Kunden.frm";
  THldMask form;
  SaveFormFile(form, name);
  const std::string oldBytes = FileText(name);
  // Runs in a process of its own, because the file size limit would otherwise hold for the later
  // tests too. Result 0 is the expected error, 1 a save that went through, 2 a limit that could
  // not be set and 3 an error without a code.
  TChildProcess child([&](TChildProcess&) {
    // By default this signal ends the process when a write passes the limit; ignored, the write
    // fails with an error that the save can report.
    signal(SIGXFSZ, SIG_IGN);
    // Eight bytes above the old size leave room to start writing, but not for the 1000 characters
    // added below.
    const rlimit limit{rlim_t(oldBytes.size() + 8), rlim_t(oldBytes.size() + 8)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    form.OnOpen.assign(1000, 'x');
    try {
      SaveFormFile(form, name);
    } catch (const EInOutError& e) {
      return e.ErrorCode != 0 ? 0 : 3;
    }
    return 1;
  });
  ASSERT_EQ(0, child.Wait());
  EXPECT_EQ(oldBytes, FileText(name));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    entries.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"Kunden.frm"}, entries);
}

// A save killed after it wrote its temporary file: the next load reads
// the old form and removes what the save left.
TEST(HldFormFile, LoadingRemovesWhatAKilledSaveLeft) {
  TTempDir dir;
  const std::string name = dir / "Kunden.frm";
  THldMask form;
  SaveFormFile(form, name);
  form.OnOpen = "Oeffnen";
  const std::string temp = LeaveTempFileOfKilledSave(name, SaveFormToBytes(form, dir.Path() + "/"));
  // The helper returns a full path, while the folder list holds bare names, so the part behind the
  // last slash is compared.
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{temp.substr(temp.rfind('/') + 1), "Kunden.frm"}));
  THldMask back;
  LoadFormFile(back, name);
  EXPECT_EQ(back.OnOpen, "");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"Kunden.frm"});
}

}  // namespace

namespace {

TEST(HldFormFile, FullVersion59FormReadsAndWritesBackByteIdentical) {
  const std::string file = FullV59FormFile();
  THldMask form;
  Load(form, file);
  ASSERT_EQ(form.GetPageCount(), 3);
  EXPECT_EQ(form.GetPage(0)->GetElementCount(), 22);
  EXPECT_EQ(dynamic_cast<THldGroupPage*>(form.GetPage(1))->GroupExpression, "Kunde.Ort");
  // Both look-ups use another case than the stored names and reach into nested parts of the form.
  EXPECT_NE(form.FindElement("mengeedit"), nullptr);  // inside the sub-form
  EXPECT_NE(form.FindElement("BESCHRIFTUNG2"), nullptr);  // on the page control
  const std::string written = SaveFormToBytes(form, "/daten/p/");
  // Must hold before the loop, which indexes both strings by the length of the file. Comparing
  // byte by byte reports the first position that differs instead of two long binary strings.
  ASSERT_EQ(written.size(), file.size());
  for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(written[i], file[i]) << "first difference at byte " << i;
}

TEST(HldFormFile, EveryCutOfTheFullFormIsDamaged) {
  const std::string file = FullV59FormFile();
  for (size_t cut = 8; cut < file.size(); ++cut)
    ASSERT_EQ(LoadError(file.substr(0, cut)), kDamaged) << "cut at " << cut;
}

}  // namespace

namespace {

// One page of the given element bytes inside a version-59 body.
std::string OnePage(int32_t Elements, const std::string& Bytes) {
  return Body(59, 1, TFormBytes().I16(0).Str("").I16(100).I16(100).I32(0).I16(0).I16(0).Str("").I8(0)
                         .I16(Elements).Raw(Bytes).Bytes());
}

// Page controls nested Depth deep, the innermost without pages.
std::string NestedPageControls(int Depth) {
  TFormBytes b;
  for (int i = 0; i < Depth; ++i) {
    b.I16(-16);
    AppendCommonRecord(b, 59, "", 0, 0, 10, 10);
    // The last number is the page count: 1 on the way down, 0 for the innermost control, which
    // ends the bytes.
    b.I16(-1).I8(0).I32(0).I16(i + 1 < Depth ? 1 : 0);
    // A page inside a page control starts with its text, without the 16-bit type that a page of
    // the form has in front. It ends with the element count 1 for the next control.
    if (i + 1 < Depth) b.Str("").I16(100).I16(100).I32(0).I16(0).I16(0).Str("").I8(0).I16(1);
  }
  return b.Bytes();
}

// Sub-forms nested Depth deep: each holds a body with one page holding
// the next.
std::string NestedSubForms(int Depth) {
  // Built from the inside out, starting with the body of the innermost sub-form, which has no
  // pages. A sub-form's body has no head, so it begins with the format count.
  std::string inner = TFormBytes().I16(0).Zeros(64).Zeros(12).I16(0).Bytes();
  TFormBytes tail;
  AppendEmptyTail(tail, 59);
  inner += tail.Bytes();
  for (int i = 0; i < Depth; ++i) {
    TFormBytes b;
    b.I16(-1);
    AppendCommonRecord(b, 59, "", 0, 0, 10, 10);
    b.Str("T").I16(255).Str("").I32(0).Str("Form");
    AppendAction(b, 0, "");
    b.Raw(inner);
    // The outermost sub-form is returned as a bare element, since OnePage puts the page and the
    // body around it. Depth 1 is thus one element that holds the empty body.
    if (i + 1 == Depth) return b.Bytes();
    TFormBytes body;
    body.I16(0).Zeros(64).Zeros(12).I16(1).I16(0).Str("").I16(100).I16(100).I32(0).I16(0).I16(0).Str("").I8(0);
    // The finished element becomes the one element of a page, and the tail closes that body before
    // the next round wraps it.
    body.I16(1).Raw(b.Bytes()).Raw(tail.Bytes());
    inner = body.Bytes();
  }
  return "";
}

// A form nested as deep as the reader takes is written and read again;
// one level deeper is refused before anything is written.
TEST(HldFormFile, SavingRefusesNestingTheReaderWouldRefuse) {
  int deepest = 0;
  // Finds the limit by trying instead of repeating its number: the loop stops at the first depth
  // that fails to load, and at 40 at the latest.
  for (int depth = 1; depth < 40 && LoadError(OnePage(1, NestedPageControls(depth))) == "(no error)"; ++depth)
    deepest = depth;
  ASSERT_GT(deepest, 5);
  THldMask form;
  Load(form, OnePage(1, NestedPageControls(deepest)));
  const std::string bytes = SaveFormToBytes(form, "/daten/p/");
  THldMask again;
  EXPECT_NO_THROW(Load(again, bytes));

  // One more page control inside the innermost one.
  auto* inner = dynamic_cast<THldPageControlElement*>(form.GetPage(0)->Elements.front().get());
  // Goes down through the first element of the first page until a control has no pages.
  // NestedPageControls gives each page exactly one element, so front() is valid at each step.
  while (inner != nullptr && !inner->Pages.empty())
    inner = dynamic_cast<THldPageControlElement*>(inner->Pages.front()->Elements.front().get());
  ASSERT_NE(inner, nullptr);
  auto page = std::make_unique<THldMaskPage>();
  page->Elements.push_back(std::make_unique<THldPageControlElement>());
  inner->Pages.push_back(std::move(page));
  try {
    SaveFormToBytes(form, "/daten/p/");
    FAIL() << "written";
  } catch (const Exception& E) {
    EXPECT_EQ(std::string(E.what()), "Das Formular ist zu tief verschachtelt und kann nicht gespeichert werden.");
  }
  // The count starts afresh with the next form.
  EXPECT_NO_THROW(SaveFormToBytes(again, "/daten/p/"));
}

TEST(HldFormFile, DamagedElementsGiveTheDamagedFileError) {
  THldMask shallow;
  EXPECT_NO_THROW(Load(shallow, OnePage(1, NestedPageControls(5))));
  EXPECT_NO_THROW(Load(shallow, OnePage(1, NestedSubForms(5))));
  EXPECT_EQ(LoadError(OnePage(1, NestedPageControls(40))), kDamaged);
  EXPECT_EQ(LoadError(OnePage(1, NestedSubForms(40))), kDamaged);

  // Counts of 2^31-1 with nothing behind them.
  TFormBytes text;
  text.I16(-11);
  AppendCommonRecord(text, 59, "T", 0, 0, 10, 10);
  // The fields before the count are complete, so the load has to fail on the count itself. The
  // card and value-list cases below are built in the same way.
  text.I8(0).I8(0).I32(0x7FFFFFFF);
  EXPECT_EQ(LoadError(OnePage(1, text.Bytes())), kDamaged);
  TFormBytes card;
  card.I16(-14);
  AppendCommonRecord(card, 59, "C", 0, 0, 10, 10);
  card.Str("").Str("").I32(0x7FFFFFFF);
  EXPECT_EQ(LoadError(OnePage(1, card.Bytes())), kDamaged);
  TFormBytes values;
  values.I16(4);
  AppendCommonRecord(values, 59, "A", 0, 0, 10, 10);
  values.Str("").I8(0).I16(0).Str("");
  for (int i = 0; i < 4; ++i) AppendAction(values, 0, "");
  values.I32(0).I16(0).I8(0).I8(1).I16(0).Str("").I16(0).I16(0).I8(0).Str("").Str("").Str("").I32(0x7FFFFFFF);
  EXPECT_EQ(LoadError(OnePage(1, values.Bytes())), kDamaged);

  // Logos: bitmaps with a size field of 0, 53 or beyond the end, and a GIF
  // without its trailer.
  auto logo = [](const std::string& Format, const std::string& Data) {
    TFormBytes b;
    b.I16(-5);
    AppendCommonRecord(b, 59, "L", 0, 0, 10, 10);
    // The 2 marks a picture stored in the form, where LinkedLogoFile writes 1 and a file name. No
    // length precedes the data, so the end must be found from the picture's own bytes.
    b.I16(0).I16(2).Str(Format).Raw(Data);
    AppendAction(b, 0, "");
    return b.Bytes();
  };
  const std::string bmp = SmallBmp(2, 2);
  for (int32_t size : {0, 53, 5000}) {
    std::string bad = bmp;
    bad[2] = char(size & 0xFF);
    bad[3] = char(size >> 8);
    EXPECT_EQ(LoadError(OnePage(1, logo("bmp", bad))), kDamaged) << size;
  }
  // A minimal GIF: screen size 1 x 1, an image block opened by 0x2C, and one data block of a
  // single byte closed by a zero length. The trailer byte that ends a GIF is left off.
  const std::string gif = TFormBytes().Raw("GIF89a").I16(1).I16(1).I8(0).I8(0).I8(0).I8(0x2C).Zeros(8).I8(0)
                              .I8(2).I8(1).I8(0x44).I8(0).Bytes();
  EXPECT_EQ(LoadError(OnePage(1, logo("gif", gif))), kDamaged);
  THldMask withGif;
  // The semicolon is 0x3B, the GIF trailer; with it the same picture loads and is written back
  // unchanged.
  const std::string good = OnePage(1, logo("gif", gif + ";"));
  Load(withGif, good);
  EXPECT_EQ(SaveFormToBytes(withGif, "/daten/p/"), good);
}

// A form file whose one element is a logo linked to the file Stored.
std::string LinkedLogoFile(std::string_view Stored) {
  TFormBytes b;
  b.I16(-5);
  AppendCommonRecord(b, 59, "Logo1", 0, 0, 10, 10);
  b.I16(0).I16(1).Str(Stored);
  AppendAction(b, 0, "");
  return OnePage(1, b.Bytes());
}

TEST(HldFormFile, LinkedLogosAreResolvedAgainstTheFormsFolder) {
  // One folder up from /daten/p/ and down into bilder, which gives /daten/bilder/a.bmp.
  const std::string file = LinkedLogoFile("..\\bilder\\a.bmp");
  THldMask form;
  Load(form, file);
  auto* logo = dynamic_cast<THldLogoField*>(form.FindElement("Logo1"));
  ASSERT_NE(logo, nullptr);
  // The name keeps the "\\" it was written with; the file layer takes both.
  auto slashed = [](std::string Name) {
    for (char& c : Name)
      if (c == '\\') c = '/';
    return Name;
  };
  EXPECT_EQ(slashed(logo->FileName), "/daten/bilder/a.bmp");
  EXPECT_EQ(SaveFormToBytes(form, "/daten/p/"), file);
  // Saving writes the relative name but must leave the resolved one in the form, so that the
  // picture can still be found afterwards.
  EXPECT_EQ(slashed(logo->FileName), "/daten/bilder/a.bmp");
}

// A form named relative to the current directory stores its linked logo
// relative to the form's folder, not with that folder once more.
TEST(HldFormFile, FormNamedRelativeStoresLinkedLogosRelativeToItsFolder) {
  TTempDir dir;
  // Declared after dir and so destroyed before it: the guard ends while the temporary folder still
  // exists.
  const TCurrentDirectory current(dir.Path());
  ASSERT_TRUE(SysCreateDirectory("formulare"));
  THldMask form;
  LoadFormFromBytes(form, Span(LinkedLogoFile("logo.bmp")), "formulare/Kunden.frm", "formulare/");
  auto* logo = dynamic_cast<THldLogoField*>(form.FindElement("Logo1"));
  ASSERT_NE(logo, nullptr);
  // With a relative form folder the resolved name stays relative to the current directory; the
  // folder is put in front once.
  EXPECT_EQ("formulare/logo.bmp", logo->FileName);
  SaveFormFile(form, "formulare/Kunden.frm");
  EXPECT_EQ(LinkedLogoFile("logo.bmp"), FileText(dir / "formulare/Kunden.frm"));
  THldMask back;
  LoadFormFile(back, dir / "formulare/Kunden.frm");
  // Loaded through a full path, the same stored name resolves to a full path.
  EXPECT_EQ(dir / "formulare/logo.bmp", dynamic_cast<THldLogoField*>(back.FindElement("Logo1"))->FileName);
}

}  // namespace

namespace {

// A form whose bytes have the layout of version Layout and whose values
// are those a form of version Source holds after reading: the file of an
// old version when both are equal, its expected version-59 file when
// Layout is 59.
std::string VersionForm(int16_t Layout, int16_t Source) {
  // True for the file in its own version's layout. When false, the values are those the reader
  // puts in for fields that the source version did not have.
  const bool old = Layout == Source;
  auto common = [&](TFormBytes& B, std::string_view OldName, std::string_view NewName, int32_t Frame,
                    uint32_t Color, int32_t Style) {
    // Forms from before version 45 end up with 25 here, later ones keep the 1 they store.
    const int32_t anchors = old ? 1 : (Source < 45 ? 25 : 1);
    // Up to version 52 a frame below 0 made an element invisible, so the first label, with frame
    // -1, gets 0 for those sources and 1 from 53 on.
    const int32_t visible = Frame >= 0 || Source >= 53 ? 1 : 0;
    AppendCommonRecord(B, Layout, old ? OldName : NewName, 0, 0, 10, 10, Frame, Color, anchors, Style, visible);
  };
  auto maskField = [&](TFormBytes& B) {
    B.Str("F").I8(0).I16(0).Str("");
    for (int i = 0; i < 4; ++i) AppendAction(B, 0, "");
  };
  auto inputHead = [&](TFormBytes& B, int32_t Alignment) {
    // Stored from version 55 on; for older sources 0x00FFFFFF is expected.
    if (Layout >= 55) B.I32(old || Source >= 55 ? 0xFF000005u : 0x00FFFFFFu);
    B.I16(0).I8(Alignment).I8(1).I16(0).Str("");
  };
  auto inputTail = [&](TFormBytes& B) {
    B.I16(0).I8(0);
    if (Layout >= 45) B.Str("").Str("").Str("");
  };
  TFormBytes e;
  e.I16(-3);  // label without a name, hidden by its frame before version 53
  common(e, "", "Beschriftung1", -1, 0xFF000000u, 0);
  e.I8(0).I8(1).Str("L");
  e.I16(1);  // input field with a pattern
  common(e, "1. Wert", "E___Wert", 1, 0xFF000005u, 0);
  maskField(e);
  inputHead(e, 0);
  // For version 43 the pattern is translated: # becomes 0 and the slash gets a backslash in front,
  // so ##/##/#### turns into 00\/00\/0000.
  e.I16(4).Str(old || Source > 43 ? "##/##/####" : "00\\/00\\/0000").Str("");
  inputTail(e);
  e.I16(3);  // yes/no field aligned left
  common(e, "JaNein 1", "JaNein_1", 1, 0xFF00000Fu, 3);
  maskField(e);
  // A yes/no field of version 43 with alignment 0 is expected as 2; from 44 on the stored value
  // stays.
  inputHead(e, old || Source > 43 ? 0 : 2);
  e.I16(0);
  inputTail(e);
  e.Str("Ja");
  e.I16(9);  // memo
  common(e, "Memo1", "Memo1", 1, 0xFF000005u, 1);
  maskField(e);
  e.Str("").I8(1);
  if (Layout >= 46) e.I8(old || Source >= 46 ? 0 : 1);
  if (Layout >= 55) e.I8(old || Source >= 55 ? 1 : 0).I32(old || Source >= 55 ? 0xFF000005u : 0x00FFFFFFu);
  e.I16(-16);  // page control without pages
  common(e, "", "Notebook1", 1, 0xFF000000u, 0);
  // Three fields that came with versions 49, 56 and 58. A source older than the field gets -1, 0
  // and 0 in this order.
  if (Layout >= 49) e.I16(old || Source >= 49 ? 0 : -1);
  if (Layout >= 56) e.I8(old || Source >= 56 ? 1 : 0);
  if (Layout >= 58) e.I32(old || Source >= 58 ? 3 : 0);
  e.I16(0);
  e.I16(-1);  // sub-form without pages
  common(e, "", "Tabelle1", 1, 0xFF000005u, 0);
  e.Str("T").I16(255).Str("");
  if (Layout >= 48) e.I32(old || Source >= 48 ? 0x00112233u : 0xFF000005u);
  if (Layout >= 50) {
    // An old file stores an empty text here, yet for sources before 57 "Form" is expected after
    // the load. The action behind it is kept from version 50 on and empty for older sources.
    e.Str(old || Source >= 57 ? "" : "Form");
    if (old || Source >= 50) AppendAction(e, 1, "X");
    else AppendAction(e, 0, "");
  }
  e.I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(0);
  auto tail = [&](TFormBytes& B) {
    // The same rule as for ShowSortOrderList of the form: stored from 57 on, otherwise 0 for
    // version 43 and 1 for later ones. The sub-form and the form both end with this tail.
    if (Layout >= 57) B.I8(old || Source >= 57 ? 1 : (Source > 43 ? 1 : 0));
    B.I16(0).I32(0).I16(0);
    for (int i = 0; i < 7; ++i) B.Str("");
    B.I16(-1).I16(-1).I16(-1);
  };
  tail(e);
  TFormBytes g;
  g.I16(-3);
  common(g, "Beschriftung9", "Beschriftung9", 0, 0xFF000000u, 0);
  g.I8(0).I8(1).Str("G");

  TFormBytes b;
  b.Raw(FormFileHead(Layout)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(2);
  auto page = [&](int16_t Type, int32_t Count, const std::string& Elements) {
    b.I16(Type).Str("").I16(100).I16(100).I32(0xFF00000Fu).I16(0).I16(0).Str("").I8(0);
    // The group expression changes sides with version 48, from before the element count to behind
    // the elements.
    if (Layout < 48) {
      if (Type == 1) b.Str("Gruppe");
      b.I16(Count).Raw(Elements);
    } else {
      b.I16(Count).Raw(Elements);
      if (Type == 1) b.Str("Gruppe");
    }
  };
  // Six elements: label, input field, yes/no field, memo, page control and sub-form. The count
  // must match what was appended to e.
  page(0, 6, e.Bytes());
  page(1, 1, g.Bytes());
  tail(b);
  return b.Bytes();
}

TEST(HldFormFile, OldVersionsAreWrittenAsVersion59) {
  // The versions lie on both sides of most layout changes, for instance 47 and 48 for the group
  // expression or 52 and 53 for visibility.
  for (int16_t version : {43, 44, 45, 47, 48, 49, 50, 52, 53, 54, 55, 56, 57, 58}) {
    THldMask form;
    Load(form, VersionForm(version, version));
    EXPECT_EQ(form.ShowSortOrderList, version > 43 ? 1 : 0) << version;
    const std::string expected = VersionForm(59, version);
    const std::string written = SaveFormToBytes(form, "/daten/p/");
    ASSERT_EQ(written.size(), expected.size()) << version;
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], expected[i]) << version << " byte " << i;
  }
}

}  // namespace
