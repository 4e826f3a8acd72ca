// The data file object: adding columns under the level rules, passwords and
// encryption, records and RecordIds, index names, and the repairs an open
// makes.

#include "storage/KdbDataFile.h"

#include <vector>

#include "foundation/KdbCrypt.h"
#include "foundation/Memory.h"
#include "storage/tests/support/DataFileFixture.h"

using namespace std::string_literals;

namespace {

// Most tests build a table in memory, create it as a file and then compare three views of it: what
// the object answers, what a second open finds, and the bytes in the file itself.
class DataFileObjectTest : public DataFileTest {
protected:
  // A created level-4 table of one LongInt column "A" (records of 4 bytes,
  // data start 2385), with a RecordId column "Nr" first when Start is given.
  std::unique_ptr<TKdbDataFile1> NumbersTable(const std::string& Name, TKdbEncryptionMethod Method = temNone,
                                              const std::u16string& Password = u"", bool WithRecordId = false,
                                              int32_t Start = 1) {
    auto f = NewTable(Name, 4, Method, Password);
    // WithRecordId alone decides about the column; Start is passed as its size argument and
    // becomes the first id. Records are then 8 bytes long, with "Nr" before "A".
    if (WithRecordId) {
      EXPECT_EQ(f->AddColumn("Nr", ctRecordId, Start, 0, "", u""), 0);
    }
    EXPECT_EQ(f->AddColumn("A", ctLongInt, 0, 0, "", u""), 0);
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), 0);
    return f;
  }

  // One whole record of the plain numbers table: its only column is a LongInt without a null byte,
  // so the four bytes of Value are all there is.
  static std::string Record(int32_t Value) {
    std::string r(4, '\0');
    TcvMemory::WriteInt32(r.data(), 0, Value);
    return r;
  }

  // Opens the file again shared, so that the test can read its bytes while
  // it is open (a created file is open exclusively).
  static void ReopenShared(TKdbDataFile1& File) {
    File.Close();
    // A failed assertion here leaves only this helper; the calling test goes on with a file that
    // is not open.
    ASSERT_EQ(OpenError(File, false, false), 0);
  }

  // Reads the stored bytes, not the object's state, so a test has to call Flush first to see its
  // latest changes. Offset 10 holds the record count.
  int32_t HeaderInt(const std::string& Name, size_t Offset) { return TcvMemory::ReadInt32(FileBytes(Name).data(), Offset); }
};

// ---------------------------------------------------------------------------
// Columns

TEST_F(DataFileObjectTest, AddColumnFollowsTheLevelRules) {
  // Result is both the return value and the reported error. A StoredSize beside a failure, as in
  // the rows with -70, is for a column that stays in the definition although its range was
  // refused.
  struct Case {
    int16_t Level;
    const char* Name;
    uint8_t Type;
    int32_t Size;
    int32_t Flags;
    const char16_t* Calc;
    int32_t Result;
    int16_t StoredSize;  // of the new column when added
  } cases[] = {
      {3, "Text", ctString, 300, 0, u"", -117, 0},
      {4, "Text", ctString, 300, 0, u"", 0, 301},
      {4, "Text", ctString, 300, 0x20, u"", 0, 302},  // with its null byte: 303 wide
      {4, "Text", ctString, 32700, 0, u"", 0, 32701},
      {4, "Text", ctString, 32766, 0, u"", -117, 0},
      {4, "Text", ctWideString, 16383, 0, u"", -117, 0},
      {3, "Text", ctWideString, 256, 0, u"", -117, 0},
      {3, "Text", ctWideString, 255, 0, u"", 0, 511},
      {3, "Text", ctString, 0, 0, u"", -143, 0},
      {2, "Zahl", ctLongInt, 0, 0, u"", -117, 0},
      {3, "Zahl", ctLongInt, 0, 0x20, u"", 0, 4},
      {4, "Zahl", 22, 0, 0, u"", -144, 0},
      {4, "Zahl", ctDirect, 0, 0, u"", -144, 0},
      {3, "Zahl", ctSmallInt, 0, 0, u"Name", -117, 0},  // a calculation needs flag 1
      {3, "Zahl", ctSmallInt, 0, KdbColCalculated, u"Name", 0, 1},
      {4, "Zahl", ctSmallInt, 0, 0, u"Name", 0, 1},
      {4, "Notiz", ctMemo, 0, 0, u"Name", -117, 0},
      {3, "Zahl", ctSmallInt, 0, KdbColRangeCheck, u"1;2", 0, 1},
      {2, "Zahl", ctSmallInt, 0, KdbColRangeCheck, u"1", -70, 1},
      {2, "Zahl", ctSmallInt, 0, KdbColRangeCheck, u"a;2", -70, 1},
      {1, "Zahl", ctFloat, 2, KdbColRangeCheck, u"0;1e39", -70, 5},  // beyond a 6-byte real
      {3, "1abc", ctSmallInt, 0, 0, u"", -173, 0},
      {3, "a b", ctSmallInt, 0, 0, u"", -173, 0},
      {4, "a b", ctSmallInt, 0, 0, u"", 0, 1},
      {4, "\x01x", ctSmallInt, 0, 0, u"", -173, 0},
      {4, "", ctSmallInt, 0, 0, u"", -173, 0},
      {2, "NAME", ctSmallInt, 0, 0, u"", -71, 0},
      {3, "Zeit", ctTime, 0, 0, u"", 0, 1},
      {4, "Zeit", ctTime, 0, 0, u"", 0, 3},
      {4, "Zeit", ctTime, 2, 0x20, u"", 0, 2},
  };
  for (const Case& c : cases) {
    // A new table for each case keeps the column under test at number 2. The first column is there
    // to be referred to: by the calculations, and by "NAME", which is refused as a duplicate
    // although its case differs.
    auto f = NewTable("t.dat", c.Level);
    ASSERT_EQ(f->AddColumn("Name", ctString, 10, 0, "", u""), 0);
    // Cleared so that the code compared below can only come from the AddColumn under test.
    FServices.ClearError();
    EXPECT_EQ(f->AddColumn(c.Name, c.Type, c.Size, c.Flags, "", c.Calc), c.Result) << c.Name << " " << c.Level;
    EXPECT_EQ(FServices.ErrorCode(), c.Result) << c.Name;  // every failure here is reported
    TColumnDefinition d;
    // The size is compared only where a second column exists, so a refused column that was not
    // kept passes without this check.
    if (f->GetColumnDefinition(2, d)) {
      EXPECT_EQ(d.Size, c.StoredSize) << c.Name << " " << c.Level;
    }
  }
}

// Nine indexed links are the limit, and a link with KdbColSpecial does not count towards it. The
// first table adds the special link after the nine, the second before them, so that the order is
// shown not to matter.
TEST_F(DataFileObjectTest, ATenthIndexedLinkColumnIsRefused) {
  auto f = NewTable("t.dat", 4);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(f->AddColumn("L" + std::to_string(i), ctLink, 0, 0, "Ziel", u""), 0);
  EXPECT_EQ(f->AddColumn("L10", ctLink, 0, 0, "Ziel", u""), -73);
  EXPECT_EQ(FServices.ErrorCode(), -73);
  EXPECT_EQ(f->AddColumn("L11", ctLink, 0, KdbColSpecial, "Ziel", u""), 0);
  auto g = NewTable("u.dat", 4);
  ASSERT_EQ(g->AddColumn("M", ctLink, 0, KdbColSpecial, "Ziel", u""), 0);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(g->AddColumn("L" + std::to_string(i), ctLink, 0, 0, "Ziel", u""), 0);
}

// Two separate limits give the same -59: the number of columns, where 1000 pass and the next one
// fails, and the width of a record.
TEST_F(DataFileObjectTest, ColumnAndRecordSizeLimits) {
  auto f = NewTable("t.dat", 4);
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(f->AddColumn("C" + std::to_string(i), ctByte, 0, 0, "", u""), 0);
  EXPECT_EQ(f->AddColumn("C1001", ctByte, 0, 0, "", u""), -59);
  auto g = NewTable("u.dat", 4);
  ASSERT_EQ(g->AddColumn("A", ctString, 16000, 0, "", u""), 0);
  ASSERT_EQ(g->AddColumn("B", ctString, 16000, 0, "", u""), 0);
  // Each string takes one byte more than its size: 16001 + 16001 = 32002 still fits, and another
  // 1001 makes 33003, which is too wide.
  EXPECT_EQ(g->AddColumn("C", ctString, 1000, 0, "", u""), -59);
  EXPECT_EQ(g->GetColumnCount(), 3);  // stays; the caller stops creating the table
  // The failure is kept from AddColumn to here, so a caller that ignored it still gets no file.
  EXPECT_EQ(g->CreateFile(nullptr, nullptr), -59);
  EXPECT_FALSE(FFileSystem.FileExists("u.dat"));
}

TEST_F(DataFileObjectTest, EnumValuesBeyondFifteenAreRefusedWithoutReport) {
  auto f = NewTable("t.dat", 4);
  FServices.ClearError();
  // Sixteen values, one too many. Unlike the failures in the level rules test, this one is only
  // returned, so the error code has to stay 0.
  EXPECT_EQ(f->AddColumn("E", ctEnum, 0, 0, "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", u""), -117);
  EXPECT_EQ(FServices.ErrorCode(), 0);
  TColumnDefinition d;
  ASSERT_TRUE(f->GetColumnDefinition(1, d));
  // Precision holds the number of values. The column stays with the first fifteen, which is why
  // the next one added is number 2.
  EXPECT_EQ(d.Precision, 15);
  // Blanks around a value are dropped, and a comma inside quotes belongs to the value. The three
  // values are stored with line feeds between them.
  ASSERT_EQ(f->AddColumn("F", ctEnum, 0, 0, "a, \"b,c\" ,d", u""), 0);
  f->GetColumnDefinition(2, d);
  EXPECT_EQ(d.EnumValues, u"a\nb,c\nd");
}

// ---------------------------------------------------------------------------
// Creating and passwords

TEST_F(DataFileObjectTest, CreateRefusesMethodsAndPasswordsThatCannotWork) {
  // In these rows -117 stands for a method the level does not take and -186 for a password the
  // method cannot use. The two long passwords at level 5 mark the limit: 41 characters are
  // refused, 40 pass.
  struct Case {
    int16_t Level;
    TKdbEncryptionMethod Method;
    const char16_t* Password;
    int32_t Result;
  } cases[] = {
      {3, temFastEncrypt, u"x", -117},
      {2, temBlowfish, u"x", -117},
      {3, temDefault, u"", -117},
      {3, temProtection, u"ab;12", -186},          // would open as classic
      {3, temProtection, u"abcdefghijk;5", -186},  // the ";" beyond the marker too
      {3, temProtection, u"", -186},               // would open unprotected
      {2, temClassic, u";5", -186},                 // nothing before ";": unencrypted
      {3, temClassic, u"abc", -186},                // no numeric key
      {3, temClassic, u"abc;x", -186},
      {4, temFastEncrypt, u"", -186},
      {4, temBlowfish, u"", -186},
      {4, temRijndael, u"", -186},
      {4, temClassic, u"", -186},
      {4, temProtection, u"_en:kd_", -186},  // would open as fast
      {5, temRijndael, u"", -186},
      {5, temProtection, u"12345678901234567890123456789012345678901", -186},
      {5, temClassic, u"abc", -186},
      {3, temClassic, u"abc;-5", 0},
      {4, temDefault, u"", 0},
      {5, temDefault, u"", 0},
      {5, temProtection, u"1234567890123456789012345678901234567890", 0},
  };
  for (const Case& c : cases) {
    // Method and password are taken without complaint at first; the refusal comes from CreateFile,
    // after the columns are defined.
    auto f = NewTable("t.dat", c.Level, c.Method, c.Password);
    ASSERT_EQ(f->AddColumn("A", ctSmallInt, 0, 0, "", u""), 0);
    EXPECT_EQ(f->CreateFile(nullptr, nullptr), c.Result) << c.Level << " " << int(c.Method);
    EXPECT_EQ(f->IsOpen(), c.Result == 0);
    f->Close();
    // A refused creation must not leave a file behind, not even an empty one.
    EXPECT_EQ(FFileSystem.FileExists("t.dat"), c.Result == 0) << c.Level << " " << int(c.Method);
    // Without this, the case after a successful one would fail with -72 because the file exists.
    FFileSystem.DeleteFile("t.dat");
  }
}

TEST_F(DataFileObjectTest, CreateRefusesAnExistingFile) {
  // Closed first, so that the -72 below comes from the file being there and not from it being in
  // use.
  NumbersTable("t.dat")->Close();
  auto f = NewTable("t.dat", 4);
  ASSERT_EQ(f->AddColumn("A", ctSmallInt, 0, 0, "", u""), 0);
  EXPECT_EQ(f->CreateFile(nullptr, nullptr), -72);
}

TEST_F(DataFileObjectTest, PasswordsAreMatchedByTheLevelsRules) {
  // Password creates the table and Given opens it; 38 is the answer to a wrong password.
  // "Geheimnis1234" and "GEHEIMNIS1xyz" agree in their first ten characters when case is ignored,
  // while "Geheimnis" has only nine and fails.
  struct Case {
    int16_t Level;
    TKdbEncryptionMethod Method;
    const char16_t* Password;
    const char16_t* Given;
    int32_t Result;
  } cases[] = {
      {2, temProtection, u"Geheimnis1234", u"GEHEIMNIS1xyz", 0},  // first 10, ignoring case
      {2, temProtection, u"Geheimnis1234", u"Geheimnis", 38},
      {2, temProtection, u"Geheimnis1234", u"", 38},
      {4, temProtection, u"Schluessel123", u"Schluessel999", 0},  // first 10, exactly
      {4, temProtection, u"Schluessel123", u"schluessel123", 38},
      {3, temClassic, u"lager;4711", u"LAGER;4711", 0},
      {3, temClassic, u"lager;4711", u"lager;x", 38},
      {3, temClassic, u"lager;4711", u"lagerx;4711", 38},
      {3, temClassic, u"lager;4711", u"lager;4712", 38},  // caught by the first record
      {3, temClassic, u"lager;-4711", u"lager;-4711", 0},
      {4, temClassic, u"abc;5", u"abc;5", 0},
      {4, temFastEncrypt, u"x;1", u"x;2", 38},
      {4, temBlowfish, u"Blau", u"blau", 38},
      {4, temRijndael, u"Rot", u"", 38},
      {4, temRijndael, u"Rot", u"Rot", 0},
  };
  for (const Case& c : cases) {
    auto f = NewTable("t.dat", c.Level, c.Method, c.Password);
    ASSERT_EQ(f->AddColumn("Bez", ctString, 20, 0, "", u""), 0);
    ASSERT_EQ(f->AddColumn("Nr", ctRecordId, 1, 0, "", u""), 0);
    ASSERT_EQ(f->AddColumn("Ref", ctLink, 0, 0, "Ziel", u""), 0);
    ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0) << int(c.Method);
    // The record is 29 bytes: a length byte and 20 characters for "Bez", then 4 bytes each for
    // "Nr" at 21 and "Ref" at 25. It holds the text "abc", the id 1 and an empty link.
    std::string record(29, '\0');
    record[0] = 3;
    record.replace(1, 3, "abc");
    record[21] = 1;
    // The table needs a record: a wrong classic key such as 4712 for 4711 is noticed only when the
    // first record is decrypted and looked at.
    ASSERT_EQ(f->AppendRecord(record.data()), 1);
    f->Flush();
    f->Close();
    EXPECT_EQ(OpenWith("t.dat", c.Given), c.Result) << c.Level << " " << int(c.Method);
    FFileSystem.DeleteFile("t.dat");
  }
}

TEST_F(DataFileObjectTest, ClassicAtLevel4IsStoredAsFast) {
  NumbersTable("t.dat", temClassic, u"abc;5")->Close();
  // A second object is used because it knows nothing of the method asked for at creation and has
  // to take it from the file.
  auto f = DataFile("t.dat");
  f->SetPassword(u"abc;5");
  ASSERT_EQ(OpenError(*f), 0);
  EXPECT_EQ(f->EncryptionMethod(), temFastEncrypt);
}

TEST_F(DataFileObjectTest, FirstRecordIsCheckedOnlyForEncryptedTables) {
  // Values the engine stores itself: a negative Link and an Enum above 15.
  auto f = NewTable("t.dat", 2);
  ASSERT_EQ(f->AddColumn("Ref", ctLink, 0, 0, "Ziel", u""), 0);
  ASSERT_EQ(f->AddColumn("Art", ctEnum, 0, 0, "a,b", u""), 0);
  ASSERT_EQ(f->CreateFile(nullptr, nullptr), 0);
  // Four bytes of Link with -5 and one byte of Enum with 0x14, which is 20.
  std::string record = Record(-5) + "\x14"s;
  ASSERT_EQ(f->AppendRecord(record.data()), 1);
  f->Flush();
  f->Close();
  // The table has no password, so these values must not be taken for the result of a wrong key.
  EXPECT_EQ(OpenWith("t.dat", u""), 0);
}

// ---------------------------------------------------------------------------
// Records

TEST_F(DataFileObjectTest, RecordsAreAppendedReadWrittenAndRemoved) {
  auto f = NumbersTable("t.dat", temFastEncrypt, u"Zahlen");
  ReopenShared(*f);
  EXPECT_EQ(f->DataStart(), 2385);
  // -19 is the answer when there is no such record: here in an empty table, further down after the
  // last record and before the first.
  EXPECT_EQ(f->FirstRecNo(), -19);
  EXPECT_EQ(f->LastRecNo(), -19);
  const std::string one = Record(1), two = Record(2);
  EXPECT_EQ(f->AppendRecord(one.data()), 1);
  f->Flush();
  EXPECT_EQ(HeaderInt("t.dat", 10), 1);  // the header counts it at once
  EXPECT_EQ(f->AppendRecord(two.data()), 2);
  EXPECT_EQ(f->AppendRecord(one.data()), 3);
  EXPECT_EQ(f->GetRecordCount(), 3);
  // The size follows from the records, 2385 + 3 * 4, and not from the length of the file on disk,
  // which is larger.
  EXPECT_EQ(f->GetFileSize(), 2385 + 12);
  std::string buffer(4, '\0');
  ASSERT_EQ(f->ReadRecord(2, buffer.data()), 0);
  EXPECT_EQ(buffer, two);
  ASSERT_EQ(f->WriteRecord(2, one.data()), 0);
  ASSERT_EQ(f->ReadRecord(2, buffer.data()), 0);
  EXPECT_EQ(buffer, one);
  // Record numbers start at 1. Number 0 fails with a different code for writing, -3, than for
  // reading, -2.
  EXPECT_EQ(f->WriteRecord(0, one.data()), -3);
  EXPECT_EQ(f->ReadRecord(0, buffer.data()), -2);
  EXPECT_EQ(f->NextRecNo(2), 3);
  EXPECT_EQ(f->NextRecNo(3), -19);
  EXPECT_EQ(f->PriorRecNo(2), 1);
  EXPECT_EQ(f->PriorRecNo(1), -19);
  EXPECT_EQ(f->LastRecNo(), 3);
  f->Flush();
  // Each record is encrypted on its own: equal records, equal bytes, not plain.
  const std::string bytes = FileBytes("t.dat");
  EXPECT_NE(bytes.substr(2385, 4), one);
  // Record 2 was overwritten with the value of record 1 above, so the four bytes at 2385 and at
  // 2389 must agree.
  EXPECT_EQ(bytes.substr(2385, 4), bytes.substr(2389, 4));
  EXPECT_EQ(f->RemoveLastRecord(), 0);
  EXPECT_EQ(f->GetRecordCount(), 2);
  EXPECT_EQ(f->Truncate(), 0);
  // Truncate has removed the remaining two records, so there is no last one left to remove.
  EXPECT_EQ(f->RemoveLastRecord(), -19);
  f->Flush();
  EXPECT_EQ(HeaderInt("t.dat", 10), 0);
  EXPECT_EQ(FileBytes("t.dat").size(), 8192u);
}

TEST_F(DataFileObjectTest, ARunOfRecordsReadsAsEachRecordReadOnItsOwn) {
  // 3,000 records of 4 bytes run over the ends of three pages.
  for (const TKdbEncryptionMethod method : {temNone, temFastEncrypt, temBlowfish}) {
    SCOPED_TRACE(int(method));
    const std::string name = "r" + std::to_string(int(method)) + ".dat";
    auto f = NumbersTable(name, method, method == temNone ? u"" : u"Zahlen");
    ReopenShared(*f);
    constexpr int32_t count = 3000;
    // The factor gives each record its own value, so a record read from the wrong place shows. The
    // largest, 3000 * 7919 = 23757000, fits an int32_t.
    for (int32_t i = 1; i <= count; ++i) ASSERT_EQ(f->AppendRecord(Record(i * 7919).data()), i);
    f->Flush();
    std::string one(4, '\0'), each;
    for (int32_t i = 1; i <= count; ++i) {
      ASSERT_EQ(f->ReadRecord(i, one.data()), 0);
      each += one;
    }
    // Checks the reference itself once, at record 2, before the runs are compared with it.
    EXPECT_EQ(each.substr(4, 4), Record(2 * 7919));
    std::string run(each.size(), '\0');
    ASSERT_EQ(f->ReadRecordRun(1, count, run.data()), 0);
    EXPECT_EQ(run, each);
    std::string part(4 * 900, '\0');
    ASSERT_EQ(f->ReadRecordRun(1001, 900, part.data()), 0);
    // Record 1001 starts at byte 4 * 1000 of the reference, since record n lies at 4 * (n - 1).
    EXPECT_EQ(part, each.substr(4 * 1000, 4 * 900));
    // Near the end of the file (its last page reads as zeros) and before the
    // first record: a run succeeds where each of its records does, and
    // fails whole where one fails.
    const int32_t beyond = int32_t((FileBytes(name).size() - 2385) / 4) + 1;
    for (const int32_t first : {count - 1, beyond - 2, beyond - 1, beyond, 0, -1}) {
      SCOPED_TRACE(first);
      bool each = true;
      std::string bytes;
      for (int32_t n = first; n < first + 3; ++n) {
        // This flag hides the string of the same name outside the loop. After the first failure no
        // more records are read and the collected bytes are stale, so they are compared only when
        // all three reads succeeded.
        each = each && f->ReadRecord(n, one.data()) == 0;
        bytes += one;
      }
      std::string three(12, '\0');
      EXPECT_EQ(f->ReadRecordRun(first, 3, three.data()), each ? 0 : -2);
      if (each) {
        EXPECT_EQ(three, bytes);
      }
    }
  }
}

TEST_F(DataFileObjectTest, RecordsStayRightUnderTheMovesOfDeletes) {
  // A table's delete: the deleted record and the last one are read, the
  // last one is written into the deleted one's place and the file loses its
  // last record; over the ends of pages, the file shrinking page by page,
  // and with appends in between.
  for (const TKdbEncryptionMethod method : {temNone, temFastEncrypt}) {
    SCOPED_TRACE(int(method));
    const std::string name = "m" + std::to_string(int(method)) + ".dat";
    auto f = NumbersTable(name, method, method == temNone ? u"" : u"Zahlen");
    ReopenShared(*f);
    // The expected contents: record n of the file is element n - 1 here, and each change to the
    // file is repeated on it.
    std::vector<std::string> model;
    for (int32_t i = 1; i <= 3000; ++i) {
      model.push_back(Record(i * 7919));
      ASSERT_EQ(f->AppendRecord(model.back().data()), i);
    }
    std::string deleted(4, '\0'), last(4, '\0');
    for (int32_t step = 0; step < 2600; ++step) {
      const int32_t count = int32_t(model.size());
      // Spreads the deletes over the table but repeatably: the product wraps at 32 bits and the
      // remainder gives 1 to count. Step 1 with 3000 records gives 2654435761 % 3000 + 1 = 2762.
      const int32_t recNo = 1 + int32_t((uint32_t(step) * 2654435761u) % uint32_t(count));
      ASSERT_EQ(f->ReadRecord(recNo, deleted.data()), 0);
      ASSERT_EQ(deleted, model[size_t(recNo - 1)]);
      ASSERT_EQ(f->ReadRecord(count, last.data()), 0);
      ASSERT_EQ(last, model.back());
      // The last record must be moved before it is removed. When recNo is the last one itself, it
      // is written over itself and then dropped, and the model does the same.
      ASSERT_EQ(f->WriteRecord(recNo, last.data()), 0);
      ASSERT_EQ(f->RemoveLastRecord(), 0);
      model[size_t(recNo - 1)] = model.back();
      model.pop_back();
      // Appends at steps 0, 500 and so on to 2500, six in all, so that 3000 - 2600 + 6 = 406
      // records remain.
      if (step % 500 == 0) {
        model.push_back(Record(-step));
        ASSERT_EQ(f->AppendRecord(model.back().data()), int32_t(model.size()));
      }
    }
    f->Flush();
    // Opened anew so that the final comparison sees what reached the file and not what the object
    // still held.
    ReopenShared(*f);
    ASSERT_EQ(f->GetRecordCount(), int32_t(model.size()));
    std::string one(4, '\0');
    for (int32_t i = 1; i <= int32_t(model.size()); ++i) {
      ASSERT_EQ(f->ReadRecord(i, one.data()), 0);
      ASSERT_EQ(one, model[size_t(i - 1)]) << i;
    }
  }
}

TEST_F(DataFileObjectTest, TruncateShortensTheFile) {
  auto f = NumbersTable("t.dat");
  ReopenShared(*f);
  const std::string one = Record(1);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(f->AppendRecord(one.data()), i + 1);
  f->Flush();
  // The records end at 2385 + 3000 * 4 = 14385; the file itself is longer, at 16384 bytes.
  EXPECT_EQ(FileBytes("t.dat").size(), 16384u);
  f->Truncate();
  f->Flush();
  // The header stays, and with it the 8192 bytes that the file has without records.
  EXPECT_EQ(FileBytes("t.dat").size(), 8192u);
}

TEST_F(DataFileObjectTest, FlushFailureIsReported) {
  auto f = NumbersTable("t.dat");
  const std::string one = Record(1);
  f->AppendRecord(one.data());
  // Set after the append, so that the first write to fail is the next one, made by Flush.
  FFileSystem.FailFromWrite = FFileSystem.Writes + 1;
  EXPECT_EQ(f->Flush(), -3);
  EXPECT_EQ(FServices.ErrorCode(), -3);
  // Ends the failures before the object goes out of scope at the end of the test.
  FFileSystem.FailFromWrite = 0;
}

// ---------------------------------------------------------------------------
// RecordIds

TEST_F(DataFileObjectTest, RecordIdsAreAssignedReleasedAndAdjusted) {
  auto f = NumbersTable("t.dat", temNone, u"", true, 7);
  ReopenShared(*f);
  EXPECT_EQ(f->GetRecordIdColumn(), 1);
  EXPECT_EQ(f->GetNextRecordId(), 7);
  // An id is taken back only when it is the one just before the next id. Releasing 5 changes
  // nothing while 7 is next, but does once the next id is set to 6.
  EXPECT_EQ(f->ReleaseRecordId(5), 0);
  EXPECT_EQ(f->GetNextRecordId(), 7);  // 5 was not the last assigned
  ASSERT_EQ(f->SetNextRecordId(6), 0);
  EXPECT_EQ(f->ReleaseRecordId(5), 0);
  EXPECT_EQ(f->GetNextRecordId(), 5);

  // Eight zero bytes, 4 for "Nr" and 4 for "A". An id of 0 is below the next one, so
  // AssignRecordId replaces it with 5.
  std::string record(8, '\0');
  EXPECT_EQ(f->AssignRecordId(record.data()), 0);
  int32_t id;
  EXPECT_EQ(f->GetRecordId(record.data(), id), 4);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(f->GetNextRecordId(), 6);
  ASSERT_EQ(f->SetRecordId(record.data(), 20), 0);
  EXPECT_EQ(f->AssignRecordId(record.data()), 0);  // a given id at or above the next one stays
  f->GetRecordId(record.data(), id);
  EXPECT_EQ(id, 20);
  EXPECT_EQ(f->GetNextRecordId(), 21);
  ASSERT_EQ(f->SetRecordId(record.data(), 30), 0);
  // Adjusting only raises the next id: 30 lifts it to 31, and the 3 tried afterwards leaves it
  // there.
  EXPECT_EQ(f->AdjustNextRecordId(record.data()), 0);
  EXPECT_EQ(f->GetNextRecordId(), 31);
  ASSERT_EQ(f->SetRecordId(record.data(), 3), 0);
  EXPECT_EQ(f->AdjustNextRecordId(record.data()), 0);
  EXPECT_EQ(f->GetNextRecordId(), 31);
  f->Flush();
  // The next id is stored in the last four bytes before the data start.
  EXPECT_EQ(HeaderInt("t.dat", size_t(f->DataStart()) - 4), 31);
}

TEST_F(DataFileObjectTest, TablesWithoutRecordIdKeepTheirHeader) {
  auto f = NumbersTable("t.dat");
  ReopenShared(*f);
  std::string record(4, '\0');
  int32_t id = 0;
  EXPECT_EQ(f->GetRecordId(record.data(), id), -1);
  // Without a RecordId column the output is still written, so the 0 it started with must not
  // survive.
  EXPECT_EQ(id, INT32_MIN);
  EXPECT_EQ(f->SetRecordId(record.data(), 1), -1);
  EXPECT_EQ(f->GetNextRecordId(), 0);
  f->Flush();
  // Taken after a flush, so that only the refused SetNextRecordId could make a difference to the
  // bytes compared below.
  const std::string before = FileBytes("t.dat");
  EXPECT_EQ(f->SetNextRecordId(99), -1);
  f->Flush();
  EXPECT_EQ(FileBytes("t.dat"), before);
}

TEST_F(DataFileObjectTest, NegativeRecordIdStartTakesEffectAtTheNextOpen) {
  auto f = NumbersTable("t.dat", temNone, u"", true, -1);
  // The object that created the table acts as if it had no RecordId column; the one that opens the
  // file afterwards finds it as column 1.
  EXPECT_EQ(f->GetRecordIdColumn(), 0);
  EXPECT_EQ(f->GetNextRecordId(), 1);
  TColumnDefinition d;
  f->GetColumnDefinition(1, d);
  EXPECT_EQ(d.Precision, 0);
  f->Close();
  auto g = DataFile("t.dat");
  ASSERT_EQ(OpenError(*g), 0);
  EXPECT_EQ(g->GetRecordIdColumn(), 1);
}

// ---------------------------------------------------------------------------
// Index names

TEST_F(DataFileObjectTest, IndexNamesAreWrittenDeletedAndReadAgain) {
  auto f = NumbersTable("t.dat");
  f->IndexNames() = {"A.ind", "B.ind", std::string(50, 'x')};
  ASSERT_EQ(f->WriteIndexList(), 0);
  // Index names are numbered from 1, and a number beyond the list is ignored. Only the list in
  // memory changes until WriteIndexList is called.
  f->DeleteIndexName(1);
  f->DeleteIndexName(9);
  EXPECT_EQ(f->IndexNames(), (std::vector<std::string>{"B.ind", std::string(50, 'x')}));
  ASSERT_EQ(f->ReadIndexList(), 0);  // the file still lists the three
  // The long name comes back with 44 of its 50 characters: the cut happens on writing, and the
  // list in memory kept the full name until it was read again.
  EXPECT_EQ(f->IndexNames(), (std::vector<std::string>{"A.ind", "B.ind", std::string(44, 'x')}));
  f->IndexNames().assign(51, "I");
  // A list of 51 names is refused as a whole, so the three written before are still in the file.
  EXPECT_EQ(f->WriteIndexList(), -3);
  ASSERT_EQ(f->ReadIndexList(), 0);
  EXPECT_EQ(f->IndexNames().size(), 3u);
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(DataFileObjectTest, MissingFileGives37) {
  auto f = DataFile("fehlt.dat");
  EXPECT_EQ(OpenError(*f), 37);
  EXPECT_FALSE(f->IsOpen());
}

TEST_F(DataFileObjectTest, RecordCountBeyondTheFileIsCorrectedFromItsRealSize) {
  {
    // The inner block ends the table's life, and so its hold on the file, before the bytes are
    // read and damaged.
    auto f = NumbersTable("t.dat");
    const std::string one = Record(1);
    for (int i = 0; i < 60; ++i) f->AppendRecord(one.data());
    f->Flush();
  }
  // The header says 100; the file ends two bytes into record 61, far inside
  // its last page.
  const std::string damaged = Patched(FileBytes("t.dat"), 10, "\x64\x00\x00\x00"s).substr(0, 2385 + 60 * 4 + 2);
  struct Case {
    bool ReadOnly, Exclusive;
    // The count expected in the file afterwards. Each open works with 60, but only the writable
    // exclusive one also stores it.
    int32_t Header;
  } cases[] = {{true, true, 100}, {false, false, 100}, {false, true, 60}};
  for (const Case& c : cases) {
    // The damage is restored for each case, since an open may have repaired the file before.
    WriteFile("t.dat", damaged);
    auto f = DataFile("t.dat");
    ASSERT_EQ(OpenError(*f, c.ReadOnly, c.Exclusive), 0);
    EXPECT_EQ(f->GetRecordCount(), 60);
    if (!c.ReadOnly) f->Flush();
    f->Close();
    EXPECT_EQ(HeaderInt("t.dat", 10), c.Header) << c.ReadOnly << c.Exclusive;
  }
  // A shared table keeps the corrected count when it reads its header again.
  WriteFile("t.dat", damaged);
  auto f = DataFile("t.dat");
  ASSERT_EQ(OpenError(*f, false, false), 0);
  // The header in the file still says 100, so the count has to be corrected again on rereading.
  ASSERT_EQ(f->RereadHeader(), 0);
  EXPECT_EQ(f->GetRecordCount(), 60);
}

}  // namespace
