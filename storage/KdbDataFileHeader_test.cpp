// Headers of levels 1 to 4 against files laid out by hand from the format
// tables: the engine must write exactly these bytes and read them back.

#include "storage/KdbDataFileHeader.h"

#include "foundation/KdbCrypt.h"
#include "platform/classlib/CodePages.h"
#include "storage/tests/support/DataFileFixture.h"

using namespace std::string_literals;

namespace {

// Negative as an int32, so it can't equal a valid record count, which is what the first four bytes
// of a level-1 file hold.
constexpr int32_t kSignature = int32_t(0xFF57AA64);

// ---------------------------------------------------------------------------
// Level 1: "artikel.dat", 3 columns, 7 index names (two in ".cin").

std::string Level1Header() {
  TByteBuilder b;
  // The record size 21 is the sum of the widths: 11 for the String, 6 for the Float and 4 for the
  // Link.
  b.I32(0).I16(21).I16(3);
  EXPECT_EQ(b.Pos, 8u);
  // The count says 7, but only five entries of 13 bytes fit here: 8 + 2 + 65 = 75. The other two
  // names belong to the companion file.
  b.I16(7);
  for (int i = 1; i <= 5; ++i) b.Short(12, "IDX" + std::to_string(i));
  EXPECT_EQ(b.Pos, 75u);
  b.U8(1).U8(1).Short(40, "Gr\x94\xE1"s + "e").U8(10).U8(10).U8(0x01);              // Größe, OEM name
  // Size 5 stands for the 6-byte real, 0xF2 for precision 2 with the high bits set, and 0x23 for
  // old flag 2 with type 3.
  b.U8(1).U8(2).Short(40, "Preis").U8(5).U8(0xF2).U8(0x23);                         // Float, range check
  // The link's name field is five characters shorter, which makes room for the link values; the
  // record still takes 46 bytes.
  b.U8(1).U8(3).Short(35, "Lager(Lager)").U8(0).U8(0).U8(0).I16(0).U8(3).U8(1).U8(0x0A);  // Link
  EXPECT_EQ(b.Pos, 213u);
  b.Short(10, "");
  // 100 is 1.5625 * 2^6: the exponent byte is 0x81 + 6 = 0x87, and the fraction 0.5625 * 128 = 72
  // gives the top byte 0x48.
  b.Zeros(6).Raw("\x87\x00\x00\x00\x00\x48"s);  // 0 and 100 as 6-byte reals
  EXPECT_EQ(b.Pos, 236u);
  return b.Data;
}

std::string Level1Companion() {
  TByteBuilder b;
  // Two entries of 13 bytes take 26 of the 130, which has room for ten names.
  b.Short(12, "IDX6").Short(12, "IDX7").Zeros(130 - 26);
  return b.Data;
}

// ---------------------------------------------------------------------------
// Level 2: "kunden.dat", protected by "Geheimnis1234".

std::string Level2Header() {
  TByteBuilder b;
  // The record size 35 adds up from 21, 3, 4, 1, 4 and 2. Anzahl takes 3 bytes because a null byte
  // precedes its 2-byte value.
  b.I32(kSignature).I16(2).I32(0).I16(35).I16(6);
  EXPECT_EQ(b.Pos, 14u);
  // The area holds a count and 15 entries of 45 bytes: 2 + 675 = 677. Two names use 2 + 90 = 92 of
  // them.
  b.I16(2).Short(44, "NAMEN.IND").Short(44, "ORT.IND").Zeros(677 - 92);
  EXPECT_EQ(b.Pos, 691u);
  b.U8(1).U8(1).Short(40, "Name").U8(20).U8(20).U8(0x01);
  // 0xA2 packs old flags 8 (null byte) and 2 (range check) with type 2.
  b.U8(1).U8(2).Short(40, "Anzahl").U8(2).U8(2).U8(0xA2);   // nullable with null byte, range check
  b.U8(1).U8(3).Short(40, "Nr").U8(3).U8(10).U8(0x09);
  // For an Enum the precision byte is the number of names, and three names follow in the variable
  // part.
  b.U8(1).U8(4).Short(40, "Farbe").U8(0).U8(3).U8(0x08);
  b.U8(1).U8(5).Short(35, "Kunde(@)").U8(0).U8(0).U8(0).I16(0).U8(3).U8(1).U8(0x0A);
  b.U8(1).U8(6).Short(40, "Doppelt").U8(1).U8(2).U8(0x12);  // calculated
  EXPECT_EQ(b.Pos, 967u);
  // The marker is the password in upper case, cut to the ten characters the field holds.
  b.Short(10, Scrambled("GEHEIMNIS1"));
  b.Short(20, "rot").Short(20, "gruen").Short(20, "blau");
  b.Short(255, "Anzahl*2");
  b.F64(0).F64(100);
  // The RecordId definition names column 3, width 4 and type 9, and is zero-filled to 50 bytes.
  // The next RecordId closes the header, so 54 bytes precede offset 1367.
  b.I16(3).I16(4).U8(9).Zeros(45).I32(1);
  EXPECT_EQ(b.Pos, 1367u);
  return b.Data;
}

// ---------------------------------------------------------------------------
// Level 3: "lager.dat", classic encryption "lager;4711".

std::string Level3Header() {
  TByteBuilder b;
  b.I32(kSignature).I16(3).Short(3, "GER").I32(0).I16(52).I16(5);
  EXPECT_EQ(b.Pos, 18u);
  b.Zeros(677);
  EXPECT_EQ(b.Pos, 695u);
  // Size and precision take two bytes each here, and type and flags a byte of their own, so a
  // record has 54 bytes and type 16 can be stored.
  b.U8(1).U8(1).Short(40, "Bez").I16(40).I16(40).U8(1).U8(0).Zeros(5);
  b.U8(1).U8(2).Short(40, "Menge").I16(4).I16(2).U8(16).U8(8).Zeros(5);
  // A Time column's stored precision is 5 whatever its real one; the reader derives 2 from the
  // size.
  b.U8(1).U8(3).Short(40, "Zeit").I16(1).I16(5).U8(13).U8(0).Zeros(5);
  // The Relation is stored with size 0, though in memory its size is -1.
  b.U8(1).U8(4).Short(40, "Teile(Teile)").I16(0).I16(0).U8(12).U8(0).Zeros(5);
  b.U8(1).U8(5).Short(40, "Notiz").I16(3).I16(2).U8(7).U8(0).Zeros(5);
  EXPECT_EQ(b.Pos, 965u);
  // The marker is the part of the password before the semicolon, in upper case. With no Enum,
  // calculation, range check or RecordId column, the header ends right after it.
  b.Short(10, Scrambled("LAGER"));
  EXPECT_EQ(b.Pos, 976u);
  return b.Data;
}

// ---------------------------------------------------------------------------
// Level 4: "auftrag.dat", fast encryption "Auftrag;99".

const std::u16string kLevel4Password = u"Auftrag;99";

// The caller supplies the 80 encrypted check bytes: the reading tests build their own, while the
// writing test takes them from the created file, because the letters in them aren't fixed.
std::string Level4Header(const std::string& CheckBytes) {
  TByteBuilder b;
  b.I32(kSignature).I16(4).Short(3, "GER").I32(0).I16(329).I16(7).I32(500000);
  EXPECT_EQ(b.Pos, 22u);
  // A count and 50 entries of 45 bytes make up 2252 bytes; the one name uses 47 of them.
  b.I16(1).Short(44, "Auftrag_Datum.ind").Zeros(2252 - 47);
  EXPECT_EQ(b.Pos, 2274u);
  // Size 302 is the width less one: 300 characters, two length bytes and a null byte make 303.
  // Flags 0xA8 combine the current-form mark 0x80 with nullable 0x20 and null byte 0x08.
  b.Str16("Text").I16(302).U8(1).I32(0xA8);
  b.Str16("Betrag").I16(8).U8(3).I32(0xAA).I16(2);
  b.Str16("Nr").I16(3).U8(9).I32(0xC0);
  // The precision word follows for Float, Enum and Time columns only; the Link has its table name
  // after the flags instead.
  b.Str16("Art").I16(0).U8(8).I32(0xA0).I16(2);
  b.Str16("Kunde").I16(3).U8(10).I32(0x80).Str16("Kunden");
  b.Str16("Uhr").I16(3).U8(13).I32(0x80).I16(3);
  b.Str16("Calc").I16(3).U8(16).I32(0x81);
  EXPECT_EQ(b.Pos, 2378u);
  b.Short(10, Scrambled("_en:kd_"));
  // The length word counts 40 UTF-16 units, so the check bytes start at 2391 and end at 2471.
  b.I16(40).Raw(CheckBytes);
  EXPECT_EQ(b.Pos, 2471u);
  b.Short(20, "A").Short(20, "B");
  // One calculation, for column 7. Its text is stored without the leading "@" with which the
  // column is created.
  b.I16(1).I16(7).Str16W(u"Betrag*2");
  b.F64(-5.5).F64(1e6);
  b.I16(1).U8(1).Str16("PK").Str16("${Nr}");
  b.I16(1).Str16("Positiv").Str16W(u"Betrag >= 0");
  // The parent's columns come before the key's own, and the update action 3 stands twice before
  // the delete action 1.
  b.I16(1).Str16("FK1").Str16("Kunden").Str16W(u"$Nr").Str16W(u"$Kunde").U8(3).U8(3).U8(1);
  EXPECT_EQ(b.Pos, 2640u);
  b.Zeros(50).I32(100);
  EXPECT_EQ(b.Pos, 2694u);
  return b.Data;
}

// A check text for the level-4 table, encrypted as the engine stores it.
std::string Level4CheckBytes(char16_t RecordSize, char16_t ColumnCount, const std::u16string& Password) {
  std::u16string text = u"abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  // Units 8 and 32 of the text carry the record size and the column count in place of letters.
  text[7] = RecordSize;
  text[31] = ColumnCount;
  std::string bytes = UnitBytes(text);
  TKdbFastEncryption(PasswordToFastKey(Password)).Encrypt(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// Supplies one builder per level. Each CreateLevel function makes, through the table class's own
// calls, the table whose bytes the matching hand-made header describes, so the two must be changed
// together.
class DataFileHeaderTest : public DataFileTest {
protected:
  // The columns a file object holds, as (name, type, size, precision,
  // flags, linked table).
  struct Col {
    std::string Name;
    int Type, Size, Precision, Flags;
    std::string Linked;
  };
  static void ExpectColumns(const TKdbDataFile1& File, const std::vector<Col>& Expected) {
    // A different count ends the helper here, before the loop can index columns that don't exist.
    ASSERT_EQ(File.GetColumnCount(), int32_t(Expected.size()));
    for (size_t i = 0; i < Expected.size(); ++i) {
      TColumnDefinition d;
      // Column numbers start at 1, while the expected list is indexed from 0.
      ASSERT_TRUE(File.GetColumnDefinition(int32_t(i + 1), d));
      const Col& e = Expected[i];
      EXPECT_EQ(d.Name, e.Name) << i;
      EXPECT_EQ(d.Type, e.Type) << e.Name;
      EXPECT_EQ(d.Size, e.Size) << e.Name;
      EXPECT_EQ(d.Precision, e.Precision) << e.Name;
      EXPECT_EQ(d.Flags, e.Flags) << e.Name;
      EXPECT_EQ(d.LinkedTable, e.Linked) << e.Name;
    }
  }

  std::unique_ptr<TKdbDataFile1> CreateLevel1() {
    auto f = NewTable("artikel.dat", 1);
    EXPECT_EQ(f->AddColumn(Utf8ToAnsi("Größe"), ctString, 10, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Preis", ctFloat, 2, KdbColRangeCheck, "", u"0;100"), 0);
    // Only "Lager" reaches the header: the folder and the extension of the linked table aren't
    // stored.
    EXPECT_EQ(f->AddColumn("Lager", ctLink, 0, 0x20, "daten/Lager.dat", u""), 0);
    // Seven names are two more than the header can hold, which forces the companion file to be
    // written.
    for (int i = 1; i <= 7; ++i) f->IndexNames().push_back("IDX" + std::to_string(i));
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), 0);
    return f;
  }

  std::unique_ptr<TKdbDataFile1> CreateLevel2() {
    auto f = NewTable("kunden.dat", 2, temProtection, u"Geheimnis1234");
    EXPECT_EQ(f->AddColumn("Name", ctString, 20, 0, "", u""), 0);
    // The null-byte flag 0x08 isn't passed: 0x22 goes in, and the column comes out as 0x2A.
    EXPECT_EQ(f->AddColumn("Anzahl", ctSmallInt, 0, 0x22, "", u"0;100"), 0);
    // For a RecordId column the size argument turns up as the next RecordId: 1 here and 100 at
    // level 4, while the column itself keeps its fixed width of 4.
    EXPECT_EQ(f->AddColumn("Nr", ctRecordId, 1, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Farbe", ctEnum, 0, 0x20, "rot,gruen,blau", u""), 0);
    EXPECT_EQ(f->AddColumn("Kunde", ctLink, 0, 0x20, "@", u""), 0);
    EXPECT_EQ(f->AddColumn("Doppelt", ctSmallInt, 0, KdbColCalculated, "", u"@Anzahl*2"), 0);
    TKdbKeyPartArray id{};
    // The array holds bytes, not parts: the low bytes of column 3 and width 4 sit at 0 and 2, and
    // type 9 at 4.
    id[0] = 3, id[2] = 4, id[4] = 9;
    f->SetIdDefinition(id);
    f->IndexNames() = {"NAMEN.IND", "ORT.IND"};
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), 0);
    return f;
  }

  std::unique_ptr<TKdbDataFile1> CreateLevel3() {
    auto f = NewTable("lager.dat", 3, temClassic, u"lager;4711");
    f->SetLanguageDriver("GER");
    EXPECT_EQ(f->AddColumn("Bez", ctString, 40, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Menge", ctLongInt, 0, 0x20, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Zeit", ctTime, 0, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Teile", ctRelation, 0, 0x20, "Teile", u""), 0);
    // A Memo column is nullable without a null byte, so its old flag nibble in the file is 0.
    EXPECT_EQ(f->AddColumn("Notiz", ctMemo, 0, 0x20, "", u""), 0);
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), 0);
    return f;
  }

  std::unique_ptr<TKdbDataFile1> CreateLevel4() {
    auto f = NewTable("auftrag.dat", 4, temFastEncrypt, kLevel4Password);
    f->SetLanguageDriver("GER");
    f->SetCapacity(500000);
    EXPECT_EQ(f->AddColumn("Text", ctString, 300, 0x20, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Betrag", ctFloat, 2, 0x22, "", u"-5.5;1e6"), 0);
    EXPECT_EQ(f->AddColumn("Nr", ctRecordId, 100, 0x40, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Art", ctEnum, 0, 0x20, "A,B", u""), 0);
    EXPECT_EQ(f->AddColumn("Kunde", ctLink, 0, 0, "Kunden", u""), 0);
    EXPECT_EQ(f->AddColumn("Uhr", ctTime, 0, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Calc", ctLongInt, 0, KdbColCalculated, "", u"@Betrag*2"), 0);
    f->AddConstraint("Positiv", u"Betrag >= 0");
    f->IndexNames() = {"Auftrag_Datum.ind"};
    TKdbNamedDefs keys, foreign;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("PK", true, "Nr"));
    // Here the key's own column precedes the parent table and its column, the reverse of the order
    // in the file.
    foreign.Add(TKdbForeignKeyDef::CreateW("FK1", u"Kunde", "Kunden", u"Nr", 3, 1));
    EXPECT_EQ(f->CreateFile(&keys, &foreign), 0);
    return f;
  }
};

// ---------------------------------------------------------------------------
// Writing: a created file's header equals the hand-made bytes.

TEST_F(DataFileHeaderTest, CreatedHeadersHaveTheLevelsBytes) {
  // Each file is closed before its bytes are compared, so that the whole header has been written
  // out.
  CreateLevel1()->Close();
  CreateLevel2()->Close();
  CreateLevel3()->Close();
  const std::string level1 = Level1Header(), level2 = Level2Header(), level3 = Level3Header();
  // Compares just as many bytes as the hand-made header has; what may follow in the file isn't
  // this test's concern.
  EXPECT_TRUE(SameBytes(FileBytes("artikel.dat").substr(0, level1.size()), level1));
  EXPECT_TRUE(SameBytes(FileBytes("artikel.cin").substr(0, 130), Level1Companion()));
  EXPECT_TRUE(SameBytes(FileBytes("kunden.dat").substr(0, level2.size()), level2));
  EXPECT_TRUE(SameBytes(FileBytes("lager.dat").substr(0, level3.size()), level3));
}

// Names 6 onward must survive a power loss once the header counts them:
// each write of the ".cin" file syncs it, a new one's name with its folder,
// and a file there is overwritten, never emptied first.
TEST_F(DataFileHeaderTest, CompanionFileIsSyncedAndNeverEmptied) {
  auto f = CreateLevel1();
  const struct {
    const char* What;
    bool There;
    int32_t Creates, DirSyncs;
  } cases[] = {{"a file there", true, 0, 0}, {"a new file", false, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.There) {
      ASSERT_TRUE(FFileSystem.DeleteFile("artikel.cin"));
    }
    // Eight names: five stay in the header, so three entries of 13 bytes, 39 in all, are expected
    // in the companion file.
    f->IndexNames() = {"IDX1", "IDX2", "IDX3", "IDX4", "IDX5", "NEU6", "NEU7", "NEU8"};
    // The counters include the syncs and creates of building the table, so the checks compare
    // differences from this point.
    const int32_t creates = FFileSystem.Creates, syncs = FFileSystem.Syncs, dirSyncs = FFileSystem.DirSyncs;
    ASSERT_EQ(f->WriteIndexList(), 0);
    EXPECT_EQ(FFileSystem.Creates - creates, c.Creates);
    EXPECT_EQ(FFileSystem.Syncs - syncs, 1);
    EXPECT_EQ(FFileSystem.DirSyncs - dirSyncs, c.DirSyncs);
    TByteBuilder b;
    b.Short(12, "NEU6").Short(12, "NEU7").Short(12, "NEU8").Zeros(130 - 39);
    EXPECT_TRUE(SameBytes(FileBytes("artikel.cin").substr(0, 130), b.Data));
  }
  // A sync that fails is reported as a failure of the ".cin" file only.
  FFileSystem.FailSyncs = true;
  f->IndexNames().push_back("NEU9");
  EXPECT_EQ(f->WriteIndexList(), 3);
  // Switched back before Close, so that closing doesn't meet the simulated failure.
  FFileSystem.FailSyncs = false;
  f->Close();
}

TEST_F(DataFileHeaderTest, CreatedLevel4HeaderHasTheBytesAndAnEncryptedCheckText) {
  auto f = CreateLevel4();
  EXPECT_EQ(f->DataStart(), 2694);
  f->Close();
  const std::string bytes = FileBytes("auftrag.dat");
  // Taken from the created file and put into the expected bytes, because its letters can't be
  // predicted. The loop below checks their content separately.
  const std::string check = bytes.substr(2391, 80);
  const std::string expected = Level4Header(check);
  EXPECT_TRUE(SameBytes(bytes.substr(0, expected.size()), expected));
  // Decrypted, the check text is 40 letters carrying the record size and
  // the column count.
  std::string plain = check;
  TKdbFastEncryption(PasswordToFastKey(kLevel4Password)).Decrypt(plain.data(), 80);
  for (int i = 0; i < 40; ++i) {
    // Each unit is stored low byte first: the record size 329 is 0x149, so its bytes are 0x49 and
    // 0x01.
    const char16_t c = char16_t(uint8_t(plain[2 * i]) | uint8_t(plain[2 * i + 1]) << 8);
    if (i == 7)
      EXPECT_EQ(c, 329);
    else if (i == 31)
      EXPECT_EQ(c, 7);
    else
      EXPECT_TRUE(c >= u'a' && c <= u'z') << i;
  }
}

// ---------------------------------------------------------------------------
// Reading hand-made files.

TEST_F(DataFileHeaderTest, ReadsLevel1WithOemNamesRealsAndCompanionNames) {
  TByteBuilder file;
  file.Raw(Level1Header());
  file.Data.replace(0, 4, "\x02\x00\x00\x00"s);  // no signature: the first int32 is the record count
  // Two records of 21 bytes, matching the record count of 2 set above.
  file.Seek(236).Zeros(42);
  WriteFile("artikel.dat", file.Data);
  WriteFile("artikel.cin", Level1Companion());
  auto f = DataFile("artikel.dat");
  ASSERT_EQ(OpenError(*f), 0);
  EXPECT_EQ(f->Level(), 1);
  EXPECT_EQ(f->GetRecordCount(), 2);
  EXPECT_EQ(f->DataStart(), 236);
  EXPECT_EQ(f->EncryptionMethod(), temNone);
  // The Link's stored flag nibble is 0 and still reads as 0x20, because a Link without a null byte
  // is nullable at this level.
  ExpectColumns(*f, {{Utf8ToAnsi("Größe"), 1, 10, 10, 0, ""}, {"Preis", 3, 5, 2, 2, ""}, {"Lager", 10, 3, 1, 0x20, "Lager"}});
  ASSERT_EQ(f->RangeChecks().size(), 1u);
  EXPECT_EQ(f->RangeChecks()[0].ColumnNo, 2);
  EXPECT_EQ(f->RangeChecks()[0].Lower, 0.0);
  EXPECT_EQ(f->RangeChecks()[0].Upper, 100.0);
  EXPECT_EQ(f->IndexNames(), (std::vector<std::string>{"IDX1", "IDX2", "IDX3", "IDX4", "IDX5", "IDX6", "IDX7"}));
}

// The header counts seven names, yet a table without its companion opens without an error and
// keeps the five names that the header holds itself.
TEST_F(DataFileHeaderTest, Level1KeepsFiveNamesWithoutItsCompanion) {
  WriteFile("artikel.dat", Level1Header());
  auto f = DataFile("artikel.dat");
  ASSERT_EQ(OpenError(*f), 0);
  EXPECT_EQ(f->IndexNames().size(), 5u);
}

TEST_F(DataFileHeaderTest, ReadsLevel2) {
  WriteFile("kunden.dat", Level2Header());
  auto f = DataFile("kunden.dat");
  // Differs from the creating password in case and after the tenth character. It still opens the
  // table, because the marker keeps only ten upper-case characters.
  f->SetPassword(u"geheimnis1 anders");
  ASSERT_EQ(OpenError(*f), 0);
  EXPECT_EQ(f->EncryptionMethod(), temProtection);
  EXPECT_EQ(f->RecordSize(), 35);
  ExpectColumns(*f, {{"Name", 1, 20, 20, 0, ""},
                     {"Anzahl", 2, 2, 2, 0x2A, ""},
                     {"Nr", 9, 3, 10, 0, ""},
                     {"Farbe", 8, 0, 3, 0x20, ""},
                     {"Kunde", 10, 3, 1, 0x20, "kunden"},  // "@": the table itself
                     {"Doppelt", 2, 1, 2, 1, ""}});
  TColumnDefinition d;
  f->GetColumnDefinition(4, d);
  EXPECT_EQ(d.EnumValues, u"rot\ngruen\nblau");
  f->GetColumnDefinition(6, d);
  EXPECT_EQ(d.CalcText, u"Anzahl*2");
  EXPECT_EQ(f->GetRecordIdColumn(), 3);
  EXPECT_EQ(f->GetNextRecordId(), 1);
  // The widths of the first five columns give the offset: 21 + 3 + 4 + 1 + 4 = 33.
  EXPECT_EQ(f->FieldOffset(6), 33);
  TKdbKeyPartArray id;
  f->GetIdDefinition(id);
  EXPECT_EQ(id[0], 3);
  EXPECT_EQ(id[2], 4);
  EXPECT_EQ(id[4], 9);
  EXPECT_EQ(id[5], 0);
  EXPECT_EQ(f->IndexNames(), (std::vector<std::string>{"NAMEN.IND", "ORT.IND"}));
}

TEST_F(DataFileHeaderTest, ReadsLevel3WithRelationAndDerivedTimePrecision) {
  WriteFile("lager.dat", Level3Header());
  auto f = DataFile("lager.dat");
  f->SetPassword(u"LAGER;4711");
  ASSERT_EQ(OpenError(*f), 0);
  EXPECT_EQ(f->EncryptionMethod(), temClassic);
  EXPECT_EQ(f->LanguageDriver(), "GER");
  // Level 3 stores no capacity, so the default is reported.
  EXPECT_EQ(f->Capacity(), 10000000);
  // The String keeps precision 40, being below the display limit 77 - 1 - 3 = 73. The Relation's
  // size comes back as -1 although 0 is stored.
  ExpectColumns(*f, {{"Bez", 1, 40, 40, 0, ""},
                     {"Menge", 16, 4, 2, 0x28, ""},
                     {"Zeit", 13, 1, 2, 0, ""},
                     {"Teile", 12, -1, 0, 0x20, "Teile"},
                     {"Notiz", 7, 3, 2, 0x20, ""}});
  EXPECT_TRUE(f->HasMemoColumn());
  EXPECT_FALSE(f->HasBlobColumn());
  EXPECT_EQ(f->FieldOffset(5), 48);  // the Relation takes no bytes
}

TEST_F(DataFileHeaderTest, ReadsLevel4) {
  WriteFile("auftrag.dat", Level4Header(Level4CheckBytes(329, 7, kLevel4Password)));
  auto f = DataFile("auftrag.dat");
  f->SetPassword(kLevel4Password);
  TKdbNamedDefs keys, foreign;
  ASSERT_EQ(OpenError(*f, false, true, &foreign, &keys), 0);
  EXPECT_EQ(f->EncryptionMethod(), temFastEncrypt);
  EXPECT_EQ(f->Capacity(), 500000);
  EXPECT_EQ(f->DataStart(), 2694);
  // Flags keep their 0x80 mark after reading. The precisions of Text, Nr, Kunde and Calc aren't in
  // the file and come from the defaults for their columns.
  ExpectColumns(*f, {{"Text", 1, 302, 40, 0xA8, ""},
                     {"Betrag", 3, 8, 2, 0xAA, ""},
                     {"Nr", 9, 3, 10, 0xC0, ""},
                     {"Art", 8, 0, 2, 0xA0, ""},
                     {"Kunde", 10, 3, 1, 0x80, "Kunden"},
                     {"Uhr", 13, 3, 3, 0x80, ""},
                     {"Calc", 16, 3, 2, 0x81, ""}});
  TColumnDefinition d;
  f->GetColumnDefinition(7, d);
  EXPECT_EQ(d.CalcText, u"Betrag*2");
  f->GetColumnDefinition(4, d);
  EXPECT_EQ(d.EnumValues, u"A\nB");
  ASSERT_EQ(f->RangeChecks().size(), 1u);
  EXPECT_EQ(f->RangeChecks()[0].Lower, -5.5);
  EXPECT_EQ(f->RangeChecks()[0].Upper, 1e6);
  ASSERT_EQ(f->Constraints().size(), 1u);
  EXPECT_EQ(f->Constraints()[0].Name, "Positiv");
  EXPECT_EQ(f->Constraints()[0].Condition, u"Betrag >= 0");
  ASSERT_EQ(keys.GetCount(), 1);
  auto* key = static_cast<TKdbCandidateKeyDef*>(keys.GetDef(0));
  EXPECT_TRUE(key->IsPrimary());
  EXPECT_EQ(key->GetColumnNames(), u"Nr");
  ASSERT_EQ(foreign.GetCount(), 1);
  auto* fk = static_cast<TKdbForeignKeyDef*>(foreign.GetDef(0));
  EXPECT_EQ(fk->Name(), "FK1");
  EXPECT_EQ(fk->ParentTable(), "Kunden");
  EXPECT_EQ(fk->GetColumnNames(), u"Kunde");
  EXPECT_EQ(fk->GetParentColumnNames(), u"Nr");
  EXPECT_EQ(fk->UpdateAction(), 3);
  EXPECT_EQ(fk->DeleteAction(), 1);
  // The next RecordId is the int32 just before the first record.
  EXPECT_EQ(f->GetNextRecordId(), 100);
  EXPECT_EQ(f->SetNextRecordId(123), 0);
  f->Flush();
  f->Close();
  // 123 is 0x7B, and 2690 is the data start 2694 less the four bytes of the number.
  EXPECT_EQ(FileBytes("auftrag.dat").substr(2690, 4), "\x7B\x00\x00\x00"s);
}

// Closes the loop that the byte comparisons leave open: files written by the class are opened
// again by it, the companion names included.
TEST_F(DataFileHeaderTest, CreatedFilesReadBackAtEveryLevel) {
  CreateLevel1()->Close();
  CreateLevel4()->Close();
  auto f = DataFile("artikel.dat");
  ASSERT_EQ(OpenError(*f), 0);
  EXPECT_EQ(f->IndexNames().size(), 7u);
  auto g = DataFile("auftrag.dat");
  g->SetPassword(kLevel4Password);
  ASSERT_EQ(OpenError(*g), 0);
  EXPECT_EQ(g->GetColumnCount(), 7);
  EXPECT_EQ(g->GetNextRecordId(), 100);
}

// ---------------------------------------------------------------------------
// Reading rules of the older levels.

// A level-3 file of the given column records (54 bytes each), no marker.
std::string Level3File(int RecordSize, const std::vector<std::string>& Columns) {
  TByteBuilder b;
  // The index area is left zeroed, which means no names. The helper ends the header at the marker,
  // so it suits only columns that need no variable part.
  b.I32(kSignature).I16(3).Short(3, "").I32(0).I16(RecordSize).I16(int32_t(Columns.size())).Zeros(677);
  for (const std::string& c : Columns) b.Raw(c);
  b.Short(10, "");
  return b.Data;
}

std::string Level3Column(int No, const std::string& Name, int Type, int Size, int Precision = 2, int OldFlags = 0) {
  TByteBuilder b;
  b.U8(1).U8(uint32_t(No)).Short(40, Name).I16(Size).I16(Precision).U8(uint32_t(Type)).U8(uint32_t(OldFlags)).Zeros(5);
  return b.Data;
}

TEST_F(DataFileHeaderTest, UnnamedAndDuplicateColumnsGetNewNames) {
  // Three SmallInt columns of width 2 give the record size 6. The unnamed first column becomes
  // "Column2", and "NAME" collides with "name" regardless of case and gets a suffix.
  WriteFile("t.dat", Level3File(6, {Level3Column(1, "", 2, 1), Level3Column(2, "name__", 2, 1),
                                    Level3Column(3, "NAME", 2, 1)}));
  auto f = DataFile("t.dat");
  ASSERT_EQ(OpenError(*f), 0);
  TColumnDefinition d;
  f->GetColumnDefinition(1, d);
  EXPECT_EQ(d.Name, "Column2");
  f->GetColumnDefinition(2, d);
  EXPECT_EQ(d.Name, "name");
  f->GetColumnDefinition(3, d);
  EXPECT_EQ(d.Name, "NAME_2");
}

TEST_F(DataFileHeaderTest, DirectAndHLineColumnsAreDropped) {
  // The record size still counts the dropped column's byte.
  TByteBuilder b;
  // The record size 5 is 2 + 1 + 2, with the dropped HLine column in the middle; the two columns
  // kept add up to 4.
  b.I32(kSignature).I16(2).I32(0).I16(5).I16(3).Zeros(677);
  b.U8(1).U8(1).Short(40, "A").U8(1).U8(2).U8(0x02);
  b.U8(1).U8(2).Short(40, "Linie").U8(0).U8(2).U8(0x0E);
  b.U8(1).U8(3).Short(40, "B").U8(1).U8(2).U8(0x02);
  b.Short(10, "");
  WriteFile("t.dat", b.Data);
  auto f = DataFile("t.dat");
  ASSERT_EQ(OpenError(*f), 0);
  ExpectColumns(*f, {{"A", 2, 1, 2, 0, ""}, {"B", 2, 1, 2, 0, ""}});
  EXPECT_EQ(f->RecordSize(), 5);
}

TEST_F(DataFileHeaderTest, Level4FlagsWithoutTheCurrentMarkAreConverted) {
  TByteBuilder b;
  b.I32(kSignature).I16(4).Short(3, "").I32(0).I16(10).I16(3).I32(100).Zeros(2252);
  b.Str16("A").I16(2).U8(2).I32(0x08);  // old form: null byte
  b.Str16("B").I16(3).U8(10).I32(0x08).Str16("X");
  b.Str16("C").I16(2).U8(2).I32(0xA8);
  b.Short(10, "");
  // The marker is empty, so the table isn't encrypted and the check text is written as plain text.
  // It must still carry the record size 10 and the column count 3.
  std::u16string check = u"abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  check[7] = 10;
  check[31] = 3;
  b.Str16W(check);
  // Four zero counts: calculations, candidate keys, constraints and foreign keys.
  b.I16(0).I16(0).I16(0).I16(0);
  WriteFile("t.dat", b.Data);
  auto f = DataFile("t.dat");
  ASSERT_EQ(OpenError(*f), 0);
  // The value 0x08 becomes 0x28 on the SmallInt and 0x60 on the Link. The third column has the
  // mark 0x80, so its 0xA8 stays unchanged.
  ExpectColumns(*f, {{"A", 2, 2, 2, 0x28, ""}, {"B", 10, 3, 1, 0x60, "X"}, {"C", 2, 2, 2, 0xA8, ""}});
}

// ---------------------------------------------------------------------------
// Damage

TEST_F(DataFileHeaderTest, DamagedHeadersAreRefused) {
  const std::string level2 = Level2Header();
  auto patched = [&](size_t Offset, const std::string& Bytes) { return Patched(level2, Offset, Bytes); };
  // Each patch changes one field of a header that otherwise opens. The limits are crossed by as
  // little as possible: record size 34 against widths of 35, name length 41 against 40. Patching
  // type 7 into a String of size 20 gives the Memo case its own error code.
  struct Case {
    const char* What;
    std::string Bytes;
    int32_t Error;
  } cases[] = {
      {"three bytes", level2.substr(0, 3), 134},
      {"cut in the index area", level2.substr(0, 300), 134},
      {"cut in the columns", level2.substr(0, 800), 134},
      {"cut in the variable part", level2.substr(0, 1300), 134},
      {"level 6", patched(4, "\x06\x00"s), 134},
      {"level 0", patched(4, "\x00\x00"s), 134},
      {"negative record count", patched(6, "\xFF\xFF\xFF\xFF"s), 134},
      {"record size 40000", patched(10, "\x40\x9C"s), 134},
      {"record size 0", patched(10, "\x00\x00"s), 134},
      {"columns wider than the record", patched(10, "\x22\x00"s), 134},
      {"1001 columns", patched(12, "\xE9\x03"s), 134},
      {"no columns", patched(12, "\x00\x00"s), 134},
      {"16 index names", patched(14, "\x10\x00"s), 134},
      {"index name longer than its entry", patched(16, "\x2D"s), 134},
      {"column name longer than its field", patched(693, "\x29"s), 134},
      {"enum with 16 values", patched(691 + 3 * 46 + 44, "\x10"s), 134},
      {"memo of another size", patched(691 + 45, "\x07"s), 124},
      {"marker longer than 10", patched(967, "\x0B"s), 134},
      {"RecordId definition naming column 9", patched(1313, "\x09\x00"s), 134},
  };
  // The correct password is passed, so that a failure comes from the damage and not from the
  // marker comparison.
  for (const Case& c : cases) ExpectOpenFails("kunden.dat", c.Bytes, u"Geheimnis1234", c.Error, c.What);
}

TEST_F(DataFileHeaderTest, DamagedLevel4CountsAreRefused) {
  const std::string level4 = Level4Header(Level4CheckBytes(329, 7, kLevel4Password));
  auto patched = [&](size_t Offset, const std::string& Bytes) { return Patched(level4, Offset, Bytes); };
  // The offsets follow from Level4Header: the capacity is at 18, the index count at 22, the
  // columns start at 2274, the calculations at 2513 and the keys at 2551. Anything that changes a
  // length there shifts the later offsets too.
  struct Case {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"capacity 0", patched(18, "\x00\x00\x00\x00"s)},
      {"51 index names", patched(22, "\x33\x00"s)},
      {"negative name length", patched(2274, "\xFF\xFF"s)},
      {"unknown column type", patched(2274 + 8, "\x16"s)},
      {"String width below its minimum", patched(2274 + 6, "\xFF\xFF"s)},
      {"check text of 39 characters", patched(2389, "\x27\x00"s)},
      {"calculation of column 8", patched(2515, "\x08\x00"s)},
      {"negative calculation count", patched(2513, "\xFF\xFF"s)},
      {"key count beyond the file", patched(2551, "\xFF\x7F"s)},
      {"text length beyond the file", patched(2554, "\xFF\x7F"s)},
  };
  for (const Case& c : cases) ExpectOpenFails("auftrag.dat", c.Bytes, kLevel4Password, 134, c.What);
}

}  // namespace
