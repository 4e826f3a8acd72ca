// Level-5 headers against files laid out by hand: the fixed part, the
// definition block (encrypted as one buffer) and where the records begin.

#include "storage/KdbDataFileDefinitionBlock.h"

#include "foundation/KdbCrypt.h"
#include "platform/classlib/CodePages.h"
#include "storage/tests/support/DataFileFixture.h"

using namespace std::string_literals;

namespace {

// Written out here instead of taken from the storage headers, so that a changed signature fails
// these tests.
constexpr int32_t kDataFileSignature = int32_t(0xFF57AA64);
// D ends the fixed part: its 4 bytes start at 4525.
constexpr size_t kBlock = 4529;
// 466 bytes of definition: the records begin at 16384.
constexpr int32_t kBlockSize = 16384 - 4529;

// The fixed part of "rechnung.dat" up to the definition block.
std::string Level5Fixed(uint8_t Method) {
  TByteBuilder b;
  b.I32(kDataFileSignature).I16(5).U8(Method).I32(0).I32(0).I32(1).I32(0);
  EXPECT_EQ(b.Pos, 23u);
  // The name count takes 2 bytes and one name field 2 + 2 * 44 = 90, together 92 of the area's
  // 4502 bytes.
  b.I16(1).FixedW(44, u"Rechnung_Kunde.ind").Zeros(4502 - 92);
  EXPECT_EQ(b.Pos, 4525u);
  b.I32(kBlockSize);
  return b.Data;
}

// The definition block of "rechnung.dat", plain and padded.
std::string Level5Block(const std::u16string& Check, const std::u16string& StoredPassword) {
  TByteBuilder b;
  // Check text and password field take 2 + 80 bytes each, which gives the 164 below.
  b.Str16W(Check).FixedW(40, StoredPassword);
  EXPECT_EQ(b.Pos, 164u);
  b.Str16W(u"").I32(10000000).I32(0).I16(89).I16(0).Str16W(u"Id").U8(0).I16(7);
  EXPECT_EQ(b.Pos, 187u);
  // The width 63 is a 2-byte count, 30 characters of 2 bytes and the null byte. Flag 0x08 was
  // added to the requested 0x20 for that null byte. The seven widths add up to the record size: 63
  // + 9 + 4 + 1 + 4 + 0 + 8 = 89.
  b.U8(18).Str16W(u"Kunde").I32(0x28).I16(63).Str16W(u"").Str16W(u"").I16(30);
  b.U8(3).Str16W(u"Summe").I32(0x28).I16(9).Str16W(u"").U8(2);
  b.U8(9).Str16W(u"Id").I32(0).I16(4).Str16W(u"");
  b.U8(8).Str16W(u"Status").I32(0x20).I16(1).Str16W(u"").Str16W(u"offen\nbezahlt");
  b.U8(11).Str16W(u"Datei").I32(0).I16(4).Str16W(u"");
  b.U8(12).Str16W(u"Pos").I32(0).I16(0).Str16W(u"").Str16W(u"Posten");
  b.U8(20).Str16W(u"Calc").I32(1).I16(8).Str16W(u"@Summe");
  EXPECT_EQ(b.Pos, 383u);
  // One candidate key, one constraint and one foreign key, each list behind its own count.
  b.I16(1).U8(0).Str16W(u"U1").Str16W(u"Kunde");
  b.I16(1).Str16W(u"C1").Str16W(u"Summe > 0").Str16W(u"");
  b.I16(1).Str16W(u"F1").Str16W(u"Id").Str16W(u"Kopf").Str16W(u"Nr").U8(0).U8(3);
  EXPECT_EQ(b.Pos, 466u);
  b.Zeros(kBlockSize - 466);
  return b.Data;
}

// Alphabetical except at positions 8, 25 and 38. Files built with it open only if it passes
// IsLevel5CheckText.
const std::u16string kCheck = u"abcdefgkijklmnopqrstuvwxdzabcdefghijkbmn";

// The protection password as stored: scrambled bytes, each widened.
std::u16string StoredPassword(const std::string& Password) {
  std::u16string r;
  for (char c : Scrambled(Password)) r.push_back(AnsiCharToWide(uint8_t(c)));
  return r;
}

// Offset counts bytes, Count counts 16-bit units, low byte first.
std::u16string UnitsAt(const std::string& Bytes, size_t Offset, size_t Count) {
  std::u16string r;
  for (size_t i = 0; i < Count; ++i)
    r.push_back(char16_t(uint8_t(Bytes[Offset + 2 * i]) | uint8_t(Bytes[Offset + 2 * i + 1]) << 8));
  return r;
}

class DataFileLevel5Test : public DataFileTest {
protected:
  // Builds through the public calls the same table that Level5Fixed and Level5Block spell out as
  // bytes, so a change here needs the matching change there. The file comes back open; tests close
  // it before they compare bytes.
  std::unique_ptr<TKdbDataFile1> CreateInvoices(TKdbEncryptionMethod Method, const std::u16string& Password) {
    auto f = NewTable("rechnung.dat", 5, Method, Password);
    EXPECT_EQ(f->AddColumn("Kunde", ctWideString, 30, 0x20, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Summe", ctFloat, 2, 0x20, "", u""), 0);
    // The start value 1 is the next RecordId in Level5Fixed.
    EXPECT_EQ(f->AddColumn("Id", ctRecordId, 1, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Status", ctEnum, 0, 0x20, "offen,bezahlt", u""), 0);
    EXPECT_EQ(f->AddColumn("Datei", ctBlob, 0, 0, "", u""), 0);
    EXPECT_EQ(f->AddColumn("Pos", ctRelation, 0, 0, "Posten", u""), 0);
    EXPECT_EQ(f->AddColumn("Calc", ctHugeInt, 0, KdbColCalculated, "", u"@Summe"), 0);
    TKdbKeyPartArray id{};
    // Column 3 is "Id", the name stored as the id text in Level5Block.
    id[0] = 3, id[2] = 4, id[4] = 9;
    f->SetIdDefinition(id);
    f->AddConstraint("C1", u"Summe > 0");
    f->IndexNames() = {"Rechnung_Kunde.ind"};
    TKdbNamedDefs keys, foreign;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("U1", false, "Kunde"));
    foreign.Add(TKdbForeignKeyDef::CreateW("F1", u"Id", "Kopf", u"Nr", 0, 3));
    EXPECT_EQ(f->CreateFile(&keys, &foreign), 0);
    return f;
  }

  // The file's definition block, decrypted with Encryption.
  std::string StoredBlock(const TKdbEncryption& Encryption) {
    std::string block = FileBytes("rechnung.dat").substr(kBlock, kBlockSize);
    // The whole block, padding included, goes through one call, matching how it was encrypted.
    Encryption.Decrypt(block.data(), int32_t(block.size()));
    return block;
  }
};

TEST_F(DataFileLevel5Test, CreatedFileHasTheBytesAndRecordsAt16384) {
  auto f = CreateInvoices(temNone, u"");
  EXPECT_EQ(f->DataStart(), 16384);
  ASSERT_EQ(f->AppendRecord(std::string(89, 'x').data()), 1);
  f->Flush();
  f->Close();
  const std::string bytes = FileBytes("rechnung.dat");
  // Only the record count at offset 7 may differ from the hand-made fixed part.
  EXPECT_TRUE(SameBytes(bytes.substr(0, kBlock), Patched(Level5Fixed(temNone), 7, "\x01\x00\x00\x00"s)));  // one record
  // The check text is random, so it is read back from behind its 2-byte count, tested on its own
  // and then used in the expected block.
  const std::u16string check = UnitsAt(bytes, kBlock + 2, 40);
  EXPECT_TRUE(IsLevel5CheckText(check));
  EXPECT_TRUE(SameBytes(bytes.substr(kBlock, kBlockSize), Level5Block(check, u"")));
  EXPECT_EQ(bytes.substr(16384, 89), std::string(89, 'x'));
}

TEST_F(DataFileLevel5Test, DefinitionBlockIsEncryptedAsOneBuffer) {
  CreateInvoices(temFastEncrypt, u"Geheim")->Close();
  // The method byte at offset 6 is outside the encrypted block and can be read directly.
  EXPECT_EQ(uint8_t(FileBytes("rechnung.dat")[6]), temFastEncrypt);
  const std::string block = StoredBlock(TKdbFastEncryption(PasswordToFastKey(u"Geheim")));
  // The password field is expected to be empty, as only the protection method fills it.
  EXPECT_TRUE(SameBytes(block, Level5Block(UnitsAt(block, 2, 40), u"")));
}

TEST_F(DataFileLevel5Test, ProtectionPasswordIsStoredScrambled) {
  CreateInvoices(temProtection, u"Kennwort")->Close();
  // No decryption is needed here: with the protection method the block is compared just as it lies
  // in the file.
  const std::string block = StoredBlock(TKdbNoEncryption());
  EXPECT_TRUE(SameBytes(block, Level5Block(UnitsAt(block, 2, 40), StoredPassword("Kennwort"))));
  EXPECT_EQ(OpenWith("rechnung.dat", u"Kennwort"), 0);
  // 38 is the number expected for refused credentials. Different case and an extra character are
  // both refused.
  EXPECT_EQ(OpenWith("rechnung.dat", u"kennwort"), 38);
  EXPECT_EQ(OpenWith("rechnung.dat", u"Kennwort2"), 38);
}

TEST_F(DataFileLevel5Test, ReadsHandMadeFile) {
  TByteBuilder file;
  file.Raw(Level5Fixed(temNone)).Raw(Level5Block(kCheck, u""));
  file.Data.replace(7, 4, "\x02\x00\x00\x00"s);   // two records
  file.Data.replace(15, 4, "\x2A\x00\x00\x00"s);  // next RecordId 42
  // Two records of 89 bytes at the start that D implies; the second begins at 16473.
  file.Seek(16384).Raw(std::string(89, 'a')).Raw(std::string(89, 'b'));
  WriteFile("rechnung.dat", file.Data);
  auto f = DataFile("rechnung.dat");
  TKdbNamedDefs keys, foreign;
  ASSERT_EQ(OpenError(*f, false, true, &foreign, &keys), 0);
  EXPECT_EQ(f->Level(), 5);
  EXPECT_EQ(f->GetRecordCount(), 2);
  EXPECT_EQ(f->DataStart(), 16384);
  EXPECT_EQ(f->RecordSize(), 89);
  EXPECT_EQ(f->GetColumnCount(), 7);
  TColumnDefinition d;
  f->GetColumnDefinition(1, d);
  EXPECT_EQ(d.Name, "Kunde");
  // The stored width 63 less one; the precision is the stored length 30, below the cap of 40.
  EXPECT_EQ(d.Size, 62);
  EXPECT_EQ(d.Precision, 30);
  EXPECT_EQ(d.Flags, 0x28);
  f->GetColumnDefinition(4, d);
  EXPECT_EQ(d.EnumValues, u"offen\nbezahlt");
  // The precision is not in the file; it comes from counting the two values.
  EXPECT_EQ(d.Precision, 2);
  f->GetColumnDefinition(6, d);
  EXPECT_EQ(d.LinkedTable, "Posten");
  // A Relation takes no bytes in the record, so its width 0 reads back as Size -1.
  EXPECT_EQ(d.Size, -1);
  f->GetColumnDefinition(7, d);
  EXPECT_EQ(d.CalcText, u"@Summe");  // kept at this level
  EXPECT_TRUE(f->HasBlobColumn());
  EXPECT_EQ(f->GetRecordIdColumn(), 3);
  EXPECT_EQ(f->GetNextRecordId(), 42);
  TKdbKeyPartArray id;
  f->GetIdDefinition(id);
  EXPECT_EQ(id[0], 3);
  EXPECT_EQ(id[2], 4);
  EXPECT_EQ(id[4], 9);
  ASSERT_EQ(f->Constraints().size(), 1u);
  EXPECT_EQ(f->Constraints()[0].Condition, u"Summe > 0");
  ASSERT_EQ(keys.GetCount(), 1);
  EXPECT_EQ(static_cast<TKdbCandidateKeyDef*>(keys.GetDef(0))->GetColumnNames(), u"Kunde");
  ASSERT_EQ(foreign.GetCount(), 1);
  auto* fk = static_cast<TKdbForeignKeyDef*>(foreign.GetDef(0));
  EXPECT_EQ(fk->GetColumnNames(), u"Id");
  EXPECT_EQ(fk->ParentTable(), "Kopf");
  EXPECT_EQ(fk->DeleteAction(), 3);
  EXPECT_EQ(f->IndexNames(), std::vector<std::string>{"Rechnung_Kunde.ind"});
  std::string record(89, '\0');
  ASSERT_EQ(f->ReadRecord(2, record.data()), 0);
  EXPECT_EQ(record, std::string(89, 'b'));
  // The next RecordId lives at offset 15.
  ASSERT_EQ(f->SetNextRecordId(43), 0);
  f->Flush();
  f->Close();
  // 43 is 0x2B, low byte first.
  EXPECT_EQ(FileBytes("rechnung.dat").substr(15, 4), "\x2B\x00\x00\x00"s);
}

TEST_F(DataFileLevel5Test, LargeDefinitionMovesTheRecords) {
  // A calculation of 1800 characters takes the definition past 3663 bytes.
  auto f = NewTable("gross.dat", 5);
  ASSERT_EQ(f->AddColumn("A", ctLongInt, 0, KdbColCalculated, "", std::u16string(1800, u'x')), 0);
  ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
  // The calculation text alone takes 3600 bytes, and the items around it push the content past
  // 3663, so the start moves up by one step of 8192.
  EXPECT_EQ(f->DataStart(), 24576);
  f->Close();
  EXPECT_EQ(FileBytes("gross.dat").substr(4525, 4), "\x4F\x4E\x00\x00"s);  // D = 20047
  auto g = DataFile("gross.dat");
  ASSERT_EQ(OpenError(*g), 0);
  // On reopening, the start follows from the stored D: 4529 + 20047 = 24576.
  EXPECT_EQ(g->DataStart(), 24576);
}

// Each case creates the file anew, opens it with the right password as a control, and then expects
// 38 for the wrong one.
TEST_F(DataFileLevel5Test, WrongKeysAreRefused) {
  struct Case {
    TKdbEncryptionMethod Method;
    const char16_t* Password;
    const char16_t* Wrong;
  } cases[] = {
      {temFastEncrypt, u"Geheim", u"geheim"},
      {temBlowfish, u"Geheim", u"Geheim2"},
      {temRijndael, u"Geheim", u"x"},
      {temClassic, u"ab;cd", u"ab;ce"},
      {temClassic, u"ab;cd", u"ab"},
      {temBlowfish, u"Geheim", u""},
  };
  for (const Case& c : cases) {
    CreateInvoices(c.Method, c.Password)->Close();
    EXPECT_EQ(OpenWith("rechnung.dat", c.Password), 0) << int(c.Method);
    EXPECT_EQ(OpenWith("rechnung.dat", c.Wrong), 38) << int(c.Method);
    // The next case creates a file of the same name, so this one has to go first.
    ASSERT_TRUE(FFileSystem.DeleteFile("rechnung.dat"));
  }
}

// Each case changes one spot in a file that is otherwise valid, so the expected number belongs to
// that change alone. The offsets follow the layout in Level5Block: record size at 174, column
// count at 185, first column at 187, keys at 383 and constraints at 404.
TEST_F(DataFileLevel5Test, DamagedFilesAreRefused) {
  const std::string file = Level5Fixed(temNone) + Level5Block(kCheck, u"");
  // The file ends where its records would begin, so D may not grow at all: 0x2E50 is 11856, one
  // more than the 11855 bytes present.
  ASSERT_EQ(file.size(), 16384u);
  struct Case {
    const char* What;
    std::string Bytes;
    int32_t Error;
  } cases[] = {
      {"cut in the fixed part", file.substr(0, 4000), 134},
      {"cut in the block", file.substr(0, 5000), 134},
      {"block beyond the file", Patched(file, 4525, "\x50\x2E\x00\x00"s), 134},
      {"negative block size", Patched(file, 4525, "\xFF\xFF\xFF\xFF"s), 134},
      {"unknown method", Patched(file, 6, "\x09"s), 134},
      {"method 0", Patched(file, 6, "\x00"s), 134},
      {"51 index names", Patched(file, 23, "\x33\x00"s), 134},
      {"record size 0", Patched(file, kBlock + 174, "\x00\x00"s), 134},
      {"columns wider than the record", Patched(file, kBlock + 174, "\x58\x00"s), 134},
      {"1001 columns", Patched(file, kBlock + 185, "\xE9\x03"s), 134},
      {"name beyond the block", Patched(file, kBlock + 188, "\xFF\x7F"s), 134},
      {"negative width", Patched(file, kBlock + 188 + 16, "\x00\x80"s), 134},
      {"unknown type", Patched(file, kBlock + 187, "\x16"s), 134},
      {"key count beyond the block", Patched(file, kBlock + 383, "\xFF\x7F"s), 134},
      {"negative constraint count", Patched(file, kBlock + 404, "\xFF\xFF"s), 134},
      {"check text without its letters", Patched(file, kBlock + 2 + 14, "x"s), 38},
      {"check text of 39 characters", Patched(file, kBlock, "\x27\x00"s), 38},
  };
  // 134 stands for a damaged header and 38 for refused credentials. Both faults in the check text
  // give 38, because a wrong key would look the same.
  for (const Case& c : cases) ExpectOpenFails("rechnung.dat", c.Bytes, u"", c.Error, c.What);
}

}  // namespace
