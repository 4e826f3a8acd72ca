#include "app/forms/model/HldFormFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/forms/model/HldMask.h"
#include "app/forms/model/tests/support/FormFileBytes.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

std::span<const uint8_t> Span(const std::string& Bytes) {
  return {reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
}

void Load(THldMask& Form, const std::string& Bytes, std::string_view FileName = "/daten/p/Kunden.frm") {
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
  return "(no error)";
}

const std::string kDamaged = "Die Formulardatei Kunden.frm ist beschädigt.";

// A body of Version without formats and with the given pages bytes.
std::string Body(int16_t Version, int32_t PageCount, const std::string& Pages) {
  TFormBytes b;
  b.Raw(FormFileHead(Version)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(PageCount);
  b.Raw(Pages);
  AppendEmptyTail(b, Version);
  return b.Bytes();
}

TEST(HldFormFile, NewFormWritesTheHeadAndAnEmptyBody) {
  THldMask form;
  const std::string written = SaveFormToBytes(form, "/daten/p/");
  EXPECT_EQ(written.size(), 117u);
  EXPECT_EQ(written, EmptyFormFile());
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
  EXPECT_EQ(LoadError(v60, "C:\\formulare\\Neu.frm"),
            "Das Formular Neu.frm wurde mit einer neueren KestrelDB Studio Version bearbeitet und kann daher nicht "
            "geöffnet werden.\r\nInstallieren Sie bitte die aktuellste KestrelDB Studio Version oder wenden Sie "
            "sich an den Hersteller.");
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
  EXPECT_EQ(written, Body(59, 1, v59Page).substr(0, written.size()));
  EXPECT_EQ(written.size(), Body(59, 1, v59Page).size());

  struct Case {
    int16_t Version;
    uint8_t ShowSortOrderList;
  } cases[] = {{43, 0}, {44, 1}, {56, 1}};
  for (const Case& c : cases) {
    THldMask f;
    f.ShowSortOrderList = 7;
    Load(f, Body(c.Version, 0, ""));
    EXPECT_EQ(f.ShowSortOrderList, c.ShowSortOrderList) << c.Version;
  }
  TFormBytes v57;
  v57.Raw(FormFileHead(57)).I16(0).Zeros(64).Hex("01 00 08 00 01 00 08 00 00 00 FF FF").I16(0).I8(0);
  v57.I16(-1).I32(3).I16(1);
  for (const char* text : {"a", "b", "c", "d", "e", "f", "g"}) v57.Str(text);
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
  EXPECT_EQ(LoadError(Body(59, 32767, page)), kDamaged);
}

// A body without pages whose menu and tool-bar filters are given.
std::string FiltersBody(const std::string& Menu, const std::string& Toolbar) {
  TFormBytes b;
  b.Raw(FormFileHead(59)).I16(0).Zeros(64).Zeros(12).I16(0).I8(1).I16(0).I32(0).I16(0);
  for (int i = 0; i < 7; ++i) b.Str("");
  b.Raw(Menu).Raw(Toolbar).I16(-1);
  return b.Bytes();
}

TEST(HldFormFile, DamagedFiltersGiveTheDamagedFileError) {
  // Submenus nested Depth deep, each with a caption.
  auto nested = [](int Depth) {
    TFormBytes b;
    for (int i = 0; i < Depth; ++i) b.I16(1).I16(-1).Str("S");
    b.I16(0);
    return b.Bytes();
  };
  THldMask shallow;
  Load(shallow, FiltersBody(nested(5), TFormBytes().I16(-1).Bytes()));
  EXPECT_EQ(LoadError(FiltersBody(nested(40), TFormBytes().I16(-1).Bytes())), kDamaged);

  // A tool bitmap whose size field is 0, 53 or beyond the end.
  const std::string bmp = SmallBmp(2, 1);
  for (int32_t size : {0, 53, int32_t(bmp.size()) + 1000}) {
    std::string bad = bmp;
    bad[2] = char(size & 0xFF);
    bad[3] = char((size >> 8) & 0xFF);
    const std::string toolbar = TFormBytes().I16(1).I16(5).I16(99).Raw(bad).Str("").Bytes();
    EXPECT_EQ(LoadError(FiltersBody(TFormBytes().I16(-1).Bytes(), toolbar)), kDamaged) << size;
  }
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
  EXPECT_EQ(onDisk, EmptyFormFile());
}

// Writes half the bytes into a temporary file beside the target, then
// fails as a full disk would.
bool HalfWriteThenFail(const std::string& Name, std::string_view Data) {
  std::ofstream(Name + ".tmp", std::ios::binary).write(Data.data(), std::streamsize(Data.size() / 2));
  SysDeleteFile(Name + ".tmp");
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
  EXPECT_THROW(SaveFormFile(form, name), EInOutError);
  SetFormFileWriter(old);
  THldMask back;
  LoadFormFile(back, name);
  EXPECT_EQ(back.OnOpen, "");
  SaveFormFile(form, name);
  THldMask again;
  LoadFormFile(again, name);
  EXPECT_EQ(again.OnOpen, "Oeffnen");
}

}  // namespace
