/*
 * Runs datasets against real tables to check the dataset's own field classes, blob streams and
 * headers, linked files, relation values and the decimals of float fields. Most tests write
 * through one dataset and read through a second one, whose cache is empty, so the value has to
 * pass through the post and the engine. The fixture creates the table Bild and keeps its relation
 * table open, so stored pairs can be read past the dataset.
 */
#include "access/KdbDataSetFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "access/KdbBlobStream.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbExportImport.h"
#include "access/tests/support/FileBytes.h"
#include "access/tests/support/ValuesFixture.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"

namespace {

using KdbDataSet::EKestrelDBError, KdbDataSet::TKdbBlobField, KdbDataSet::TKdbBlobStream, KdbDataSet::TKdbDataSet,
    KdbDataSet::TKdbLargeIntField, KdbDataSet::TKdbStringField, KdbDataSet::TKdbWideStringField;

// Bild: a Blob, a wide memo, a wide string and the Relation column Kaeufer
// to Kunde (Meier, Schulz, Adler), a primary key on Nr; its relation table
// Kaeufer.rel open beside it.
class KdbDataSetFieldsTest : public DataSetValuesTest {
protected:
  // The customers come before Bild, whose relation column Kaeufer links to them. Kaeufer.rel is
  // opened after Bild has been added and stays open for Pairs.
  void SetUp() override {
    DataSetValuesTest::SetUp();
    AddCustomers({"Meier", "Schulz", "Adler", "Mayer"});
    ASSERT_GT(AddTable("Bild", 5,
                       {{"Id", ctRecordId, 1},
                        {"Nr", ctLongInt, 0, Nullable},
                        {"X", ctBlob, 0, Nullable},
                        {"Y", ctWideMemo, 0, Nullable},
                        {"W", ctWideString, 20, Nullable},
                        {"Kaeufer", ctRelation, 0, Nullable, "Kunde"}},
                       {{true, "ByNr", "Nr"}}),
              0);
    FPairs = OpenTable("Kaeufer.rel");
    ASSERT_GT(FPairs, 0);
  }

  // The pairs of the relation table: record number, owner id, linked id.
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Pairs() {
    // Reads through a cursor of its own and so shows what is stored, not what a dataset still
    // holds. The record number tells a pair changed in place from one that was removed and added
    // again.
    std::vector<std::tuple<int32_t, int32_t, int32_t>> pairs;
    const TKdbResult cursor = KdbOpenCursor(FPairs, "Paare");
    EXPECT_GT(cursor, 0);
    const auto handle = TKdbCursorHandle(cursor);
    std::vector<uint8_t> record(size_t(KdbGetRecordSize(handle)));
    for (TKdbResult moved = KdbFirst(handle); moved >= 0; moved = KdbMoveBy(handle, 1)) {
      EXPECT_EQ(KdbGetRecord(handle, record.data(), int32_t(record.size())), 0);
      int32_t owner, linked;
      // The owner's id fills bytes 0 to 3 and the linked id bytes 4 to 7, the layout GetRelations
      // relies on.
      std::memcpy(&owner, record.data(), 4);
      std::memcpy(&linked, record.data() + 4, 4);
      pairs.emplace_back(KdbGetRecordNumber(handle), owner, linked);
    }
    KdbCloseCursor(handle);
    return pairs;
  }
  // The blob bytes that the dataset holds for a field of its state's buffer.
  std::vector<uint8_t> Cached(TTestDataSet& DataSet, const char* Field) {
    // Answers the cached bytes if they are loaded and reads them from the engine otherwise. For a
    // ctBlob column that has data they include the header.
    return DataSet.GetBlobData(DataSet.FieldByName(Field), DataSet.StateRecordBuffer());
  }
  // The stream is destroyed when the helper returns, so callers look at the field after writing
  // has ended.
  void WriteStream(TTestDataSet& DataSet, const char* Field, const std::string& Bytes) {
    std::unique_ptr<TStream> stream = DataSet.CreateBlobStream(DataSet.FieldByName(Field), bmWrite);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Write(Bytes.data(), int32_t(Bytes.size())), int32_t(Bytes.size()));
  }
  std::string ReadStream(std::unique_ptr<TStream> Stream, int32_t Count = 1000) {
    std::string bytes(size_t(Count), '\0');
    // A negative answer counts as nothing read.
    bytes.resize(size_t(std::max(Stream->Read(bytes.data(), Count), 0)));
    return bytes;
  }

  // Handle of the open table Kaeufer.rel.
  int16_t FPairs = 0;
};

TEST_F(KdbDataSetFieldsTest, TheDatasetMakesItsOwnFieldClasses) {
  TTestDataSet& dataSet = Open("Bild");
  EXPECT_TRUE(dynamic_cast<TKdbBlobField*>(dataSet.FieldByName("X")));
  EXPECT_TRUE(dynamic_cast<TKdbBlobField*>(dataSet.FieldByName("Y")));
  EXPECT_TRUE(dynamic_cast<TKdbWideStringField*>(dataSet.FieldByName("W")));
  EXPECT_TRUE(dynamic_cast<TKdbStringField*>(dataSet.FieldByName("Kaeufer")));
  // Bild has no large integer column, so the factory is called directly, without an owner.
  EXPECT_TRUE(dynamic_cast<TKdbLargeIntField*>(dataSet.GetFieldClass(ftLargeint)(nullptr).get()));
  // The counter check: a plain integer column does not get the text class.
  EXPECT_FALSE(dynamic_cast<TKdbStringField*>(dataSet.FieldByName("Nr")));
}

TEST_F(KdbDataSetFieldsTest, AWriteStreamPutsItsFormatKindIntoTheHeader) {
  TTestDataSet& writer = Open("Bild");
  writer.Append();
  writer.FieldByName("Nr")->SetAsInteger(1);
  {
    std::unique_ptr<TStream> stream = writer.CreateBlobStream(writer.FieldByName("X"), bmWrite);
    auto* blobStream = dynamic_cast<TKdbBlobStream*>(stream.get());
    ASSERT_NE(blobStream, nullptr);
    // Kind 6 becomes 12 in the header, twice the kind, and the even value says that the data is
    // embedded.
    blobStream->SetMediaType(6);
    stream->WriteBuffer("ab", 2);
    // Once the header is written, the kind stays.
    blobStream->SetMediaType(1);
    stream->WriteBuffer("c", 1);
  }
  // The header stands once before the data, although it was written in two blocks, and the later
  // SetMediaType did not change it.
  EXPECT_EQ(Cached(writer, "X"), std::vector<uint8_t>({12, 0, 'a', 'b', 'c'}));
  writer.Post();

  TTestDataSet& reader = Open("Bild");
  reader.First();
  auto stream = reader.CreateBlobStream(reader.FieldByName("X"), bmRead);
  auto* blobStream = dynamic_cast<TKdbBlobStream*>(stream.get());
  // Read back from the stored 12: half of it is the kind 6, and an even header means embedded.
  EXPECT_EQ(blobStream->MediaType(), 6);
  EXPECT_EQ(blobStream->Embedded(), 1);
  // A read stream writes nothing and keeps what it read.
  blobStream->SetMediaType(1);
  EXPECT_EQ(blobStream->MediaType(), 6);
  // The stream delivers the data after the header; the two header bytes do not show up in it.
  EXPECT_EQ(ReadStream(std::move(stream)), "abc");
}

TEST_F(KdbDataSetFieldsTest, BlobBytesKeepTheirHeaderOnceThroughThePostAndBack) {
  TTestDataSet& writer = Open("Bild");
  writer.Append();
  writer.FieldByName("Nr")->SetAsInteger(1);
  WriteStream(writer, "X", "0123456789");
  // Without SetMediaType the kind is 0, so the header is two zero bytes. The cache holds 12 bytes
  // for the 10 written.
  const std::vector<uint8_t> header = {0, 0};
  std::vector<uint8_t> expected = header;
  for (char c : std::string("0123456789")) expected.push_back(uint8_t(c));
  EXPECT_EQ(Cached(writer, "X"), expected);
  EXPECT_EQ(ReadStream(writer.CreateBlobStream(writer.FieldByName("X"), bmRead)), "0123456789");
  writer.Post();

  TTestDataSet& reader = Open("Bild");
  reader.First();
  EXPECT_EQ(Cached(reader, "X"), expected);
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "0123456789");

  // A shorter block inside the data ends the value after it.
  reader.Edit();
  {
    std::unique_ptr<TStream> stream = reader.CreateBlobStream(reader.FieldByName("X"), bmWrite);
    stream->WriteBuffer("0123456789", 10);
    EXPECT_EQ(stream->GetSize(), 10);
    // Positions count from the data, not from the header. Writing "ab" at 4 makes the value end at
    // 6, so "6789" is gone.
    EXPECT_EQ(stream->Seek(4, TSeekOrigin::soBeginning), 4);
    stream->WriteBuffer("ab", 2);
  }
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "0123ab");
  // Nothing is written beyond what the engine can hold.
  {
    std::unique_ptr<TStream> stream = reader.CreateBlobStream(reader.FieldByName("X"), bmWrite);
    stream->Seek(INT32_MAX, TSeekOrigin::soBeginning);
    // One byte at this position would make the size exceed 32 bits, so the write answers 0.
    EXPECT_EQ(stream->Write("a", 1), 0);
  }
  // Opening the stream for writing has already emptied the value, so the refused write leaves
  // nothing rather than "0123ab".
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "");
  // The emptied value counts as a change although no byte was written.
  EXPECT_TRUE(reader.IsBlobModified(reader.FieldByName("X"), reader.StateRecordBuffer()));
  // A stream for reading and writing starts empty, as one for writing.
  {
    std::unique_ptr<TStream> stream = reader.CreateBlobStream(reader.FieldByName("X"), bmReadWrite);
    char byte;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
  }
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "");
  reader.Cancel();
  // The cancel dropped the cached bytes, so the posted value is read again.
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "0123456789");
  // A read stream changes nothing, and a write stream wants an edit.
  std::unique_ptr<TStream> stream = reader.CreateBlobStream(reader.FieldByName("X"), bmRead);
  EXPECT_EQ(stream->Write("zz", 2), 0);
  // After the cancel the dataset is browsing, and CreateBlobStream refuses every mode but bmRead
  // there.
  EXPECT_THROW(reader.CreateBlobStream(reader.FieldByName("X"), bmWrite), EDatabaseError);
}

TEST_F(KdbDataSetFieldsTest, NoPositionLiesBeforeTheDataAndNoneAfterItReads) {
  TTestDataSet& dataSet = Open("Bild");
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  dataSet.FieldByName("X")->SetAsString("0123456789");
  std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(dataSet.FieldByName("X"), bmRead);
  struct Step {
    int64_t Offset;
    TSeekOrigin Origin;
    int64_t Position;
    std::string Read;  // three bytes asked
  };
  // Each step starts where the last read ended, so the order matters: the second read ends at 3,
  // and 2 further on is 5. From the end, -2 gives 8, where only two bytes are left. Targets before
  // the data become 0, while 20 is kept although it lies behind the 10 bytes and reads nothing.
  const Step steps[] = {
      {-5, TSeekOrigin::soBeginning, 0, "012"},
      {-100, TSeekOrigin::soCurrent, 0, "012"},
      {2, TSeekOrigin::soCurrent, 5, "567"},
      {-2, TSeekOrigin::soEnd, 8, "89"},
      {-20, TSeekOrigin::soEnd, 0, "012"},
      {20, TSeekOrigin::soBeginning, 20, ""},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(stream->Seek(s.Offset, s.Origin), s.Position) << s.Offset;
    char bytes[3];
    const int32_t read = stream->Read(bytes, 3);
    // The length comes from the read, since the bytes have no terminating zero.
    EXPECT_EQ(std::string(bytes, size_t(std::max(read, 0))), s.Read) << s.Offset;
  }
  EXPECT_EQ(stream->GetSize(), 10);
  dataSet.Cancel();
}

TEST_F(KdbDataSetFieldsTest, WideTextsOfBlobFieldsAreUtf16) {
  TTestDataSet& dataSet = Open("Bild");
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  TField& wide = *dataSet.FieldByName("Y");
  EXPECT_EQ(wide.AsWideString(), u"");
  wide.SetAsWideString(u"Grüße");
  // Five units of two bytes. A wide memo has no header, so the cache holds nothing else.
  EXPECT_EQ(Cached(dataSet, "Y").size(), 10u);
  EXPECT_EQ(wide.AsString(), Utf8ToAnsi("Grüße"));
  EXPECT_EQ(wide.AsVariant().AsWideString(), u"Grüße");
  wide.SetAsString(Utf8ToAnsi("Öl"));
  EXPECT_EQ(wide.AsWideString(), u"Öl");
  // An odd count: the last byte is a unit of its own, nothing past it read.
  TField& blob = *dataSet.FieldByName("X");
  blob.SetAsString("abc");
  // The low byte comes first: 'a' is 0x61 and 'b' is 0x62, which make 0x6261. The 'c' is left over
  // and stands alone.
  EXPECT_EQ(blob.AsWideString(), (std::u16string{char16_t(0x6261), u'c'}));
  dataSet.Post();
  TTestDataSet& reader = Open("Bild");
  reader.First();
  EXPECT_EQ(reader.FieldByName("Y")->AsWideString(), u"Öl");
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "abc");
}

TEST_F(KdbDataSetFieldsTest, ABlobLinksAnExternalFileByItsNameRelativeToTheDatabase) {
  std::filesystem::create_directories(Folder() + "/bilder");
  std::ofstream(Folder() + "/bilder/a.jpg", std::ios::binary) << "JPEGDATA";
  TTestDataSet& dataSet = Open("Bild");
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  TField* field = dataSet.FieldByName("X");
  try {
    dataSet.LinkBlobFile(field, "");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "Blob file name to link must not be empty");
  }
  dataSet.Post();
  // The post ended the edit, and a link can be made only in a state that can be posted.
  EXPECT_THROW(dataSet.LinkBlobFile(field, Folder() + "/bilder/a.jpg"), EDatabaseError);
  dataSet.Edit();
  dataSet.LinkBlobFile(field, Folder() + "/bilder/a.jpg");
  // The odd 11 marks a link, and 12, 0 is the length of "bilder/a.jpg", low byte first. The folder
  // of the database has been removed from the full path given.
  std::vector<uint8_t> linked = {11, 0, 12, 0};
  for (char c : std::string("bilder/a.jpg")) linked.push_back(uint8_t(c));
  EXPECT_EQ(Cached(dataSet, "X"), linked);
  EXPECT_EQ(dataSet.GetLinkedBlobFileName(field), "bilder/a.jpg");
  EXPECT_TRUE(dataSet.Modified());
  dataSet.Post();

  TTestDataSet& reader = Open("Bild");
  reader.First();
  // Reading expands the relative name again and delivers the file's content, while the link's name
  // stays available from the same bytes.
  EXPECT_EQ(reader.FieldByName("X")->AsString(), "JPEGDATA");
  EXPECT_EQ(reader.GetLinkedBlobFileName(reader.FieldByName("X")), "bilder/a.jpg");
  std::filesystem::remove(Folder() + "/bilder/a.jpg");
  // Another dataset, because the reader already has the content in its cache. A missing file reads
  // as an empty text and raises nothing.
  TTestDataSet& missing = Open("Bild");
  missing.First();
  EXPECT_EQ(missing.FieldByName("X")->AsString(), "");
}

TEST_F(KdbDataSetFieldsTest, RelationValuesReadAndWriteTheirPairs) {
  const int32_t meier = CustomerId("Meier"), schulz = CustomerId("Schulz"), adler = CustomerId("Adler");
  TTestDataSet& writer = Open("Bild");
  writer.Append();
  writer.FieldByName("Nr")->SetAsInteger(1);
  writer.FieldByName("Kaeufer")->SetAsString("Meier/Schulz");
  // The record has its id before the post, so it can be compared with the owner id of the stored
  // pairs.
  const int32_t owner = writer.FieldByName("Id")->AsInteger();
  // Nothing is written before the post.
  EXPECT_TRUE(Pairs().empty());
  writer.Post();
  const auto before = Pairs();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(std::get<1>(before[0]), owner);
  EXPECT_EQ(std::get<2>(before[0]), meier);
  EXPECT_EQ(std::get<2>(before[1]), schulz);

  TTestDataSet& editor = Open("Bild");
  editor.First();
  TField& relation = *editor.FieldByName("Kaeufer");
  EXPECT_EQ(relation.AsString(), "Meier/Schulz");
  editor.Edit();
  relation.SetAsString("Meier/Adler");
  EXPECT_EQ(relation.AsString(), "Meier/Adler");
  editor.Post();
  // One pair kept, one changed in its place.
  const auto after = Pairs();
  ASSERT_EQ(after.size(), 2u);
  // The first pair is unchanged. The second keeps its record number and owner, and only its linked
  // id went from Schulz to Adler.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], std::make_tuple(std::get<0>(before[1]), owner, adler));

  // A part that names no record raises, and the links stay as they were.
  editor.Edit();
  // No customer is called Zander. The two valid parts before it are not taken over either: a text
  // is accepted as a whole or not at all.
  EXPECT_THROW(relation.SetAsString("Meier/Adler/Zander"), EConvertError);
  EXPECT_EQ(relation.AsString(), "Meier/Adler");
  // The same when the write error event drops the error.
  int32_t reported = 0;
  editor.OnWriteFieldError = [&](TKdbDataSet*, TField*, Exception&, TDataAction& Action) {
    ++reported;
    Action = TDataAction::daRetry;
  };
  relation.SetAsString("Zander/Schulz");
  // The handler ran once, so the write was not repeated although the action asks for a retry.
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(relation.AsString(), "Meier/Adler");
  editor.Post();
  // Nothing was pending, so this post leaves every pair as it was, record numbers included.
  EXPECT_EQ(Pairs(), after);
  TTestDataSet& reader = Open("Bild");
  reader.First();
  EXPECT_EQ(reader.FieldByName("Kaeufer")->AsString(), "Meier/Adler");
}

TEST_F(KdbDataSetFieldsTest, APostThatTheEngineRefusesLeavesTheRelationTableAsItWas) {
  Append("Bild", {{"Nr", "1"}, {"Kaeufer", "Meier"}});
  Append("Bild", {{"Nr", "2"}});
  const auto pairs = Pairs();
  ASSERT_EQ(pairs.size(), 1u);
  TTestDataSet& dataSet = Open("Bild");
  // An insert with a key that exists already.
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  dataSet.FieldByName("Kaeufer")->SetAsString("Schulz/Adler");
  // Nr is the primary key and 1 is taken. The pairs belong to a record that was not stored, so
  // none of them may appear.
  EXPECT_THROW(dataSet.Post(), EKestrelDBError);
  // The refused record stays open for correction, which is why the cancel below is needed.
  EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
  EXPECT_EQ(Pairs(), pairs);
  dataSet.Cancel();
  // An edit that would give the second record the first one's key.
  dataSet.Last();
  dataSet.Edit();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  dataSet.FieldByName("Kaeufer")->SetAsString("Adler");
  EXPECT_THROW(dataSet.Post(), EKestrelDBError);
  EXPECT_EQ(Pairs(), pairs);
  dataSet.Cancel();
  // The next record starts without links of the cancelled one.
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(3);
  EXPECT_EQ(dataSet.FieldByName("Kaeufer")->AsString(), "");
  dataSet.Post();
  EXPECT_EQ(dataSet.FieldByName("Kaeufer")->AsString(), "");
  // The links to Schulz and Adler from the cancelled records were not written for the new one.
  EXPECT_EQ(Pairs(), pairs);
}

TEST_F(KdbDataSetFieldsTest, ARelationTableThatCannotBeOpenedReadsAsEmpty) {
  // No OpenTable call follows for the relation table of Teile, as SetUp makes one for Kaeufer.rel.
  // GetRelations then keeps an empty list, so the field is Null and nothing is raised.
  ASSERT_GT(AddTable("Lager", 5, {{"Id", ctRecordId, 1}, {"Teile", ctRelation, 0, Nullable, "Kunde"}}), 0);
  Append("Lager", {});
  TTestDataSet& dataSet = Open("Lager");
  dataSet.First();
  EXPECT_TRUE(dataSet.FieldByName("Teile")->IsNull());
  EXPECT_EQ(dataSet.FieldByName("Teile")->AsString(), "");
}

TEST_F(KdbDataSetFieldsTest, ReadingABlobLeavesTheDatasetWhereItWas) {
  for (int32_t nr : {1, 2, 3}) Append("Bild", {{"Nr", std::to_string(nr)}, {"Y", "Notiz " + std::to_string(nr)}});
  TTestDataSet& dataSet = Open("Bild");
  struct Step {
    const char* Name;
    std::function<void()> Move;
    int32_t Nr;
  };
  // Reading Y moves the engine's cursor to the record of the buffer and back. The steps at both
  // ends matter most: if position or edge state were not restored, the move after such a read
  // would skip or repeat a record.
  const Step steps[] = {
      {"first", [&] { dataSet.First(); }, 1},
      {"prior at the start", [&] { dataSet.Prior(); }, 1},
      {"next", [&] { dataSet.Next(); }, 2},
      {"last", [&] { dataSet.Last(); }, 3},
      {"next at the end", [&] { dataSet.Next(); }, 3},
      {"prior", [&] { dataSet.Prior(); }, 2},
      {"prior", [&] { dataSet.Prior(); }, 1},
      {"next", [&] { dataSet.Next(); }, 2},
  };
  for (const Step& s : steps) {
    s.Move();
    EXPECT_EQ(dataSet.FieldByName("Nr")->AsInteger(), s.Nr) << s.Name;
    EXPECT_EQ(dataSet.FieldByName("Y")->AsString(), "Notiz " + std::to_string(s.Nr)) << s.Name;
  }
}

// A fixture without the table Bild, which these tests do not use.
class KdbDataSetFloatFieldsTest : public DataSetValuesTest {};

// A float field shows its column's decimals as places after the decimal
// comma in every view: its text (display and edit text alike, which reads
// back to the value it shows) and the column's export as text.
TEST_F(KdbDataSetFloatFieldsTest, AFloatFieldShowsItsColumnsDecimalsInEveryView) {
  // The column order is the one that Texts, the export's column list and the field indexes below
  // all follow.
  ASSERT_GT(AddTable("Preise", 5,
                     {{"Zwei", ctFloat, 2, Nullable}, {"Keine", ctFloat, 0, Nullable}, {"Drei", ctFloat, 3, Nullable}}),
            0);
  struct Case {
    double Value;
    std::vector<std::string> Texts;  // Zwei, Keine, Drei
  };
  // Halves go away from zero: 12.5 without decimals is "13", -0.5 is "-1", and 0.125 with two
  // places is "0,13". These three values are exact in binary, so they are true halves.
  const Case cases[] = {
      {12.5, {"12,50", "13", "12,500"}},
      {1234.56, {"1234,56", "1235", "1234,560"}},
      {0.125, {"0,13", "0", "0,125"}},
      {-0.5, {"-0,50", "-1", "-0,500"}},
  };
  TTestDataSet& dataSet = Open("Preise");
  for (const Case& c : cases) {
    dataSet.Append();
    for (const char* name : {"Zwei", "Keine", "Drei"}) dataSet.FieldByName(name)->SetAsFloat(c.Value);
    dataSet.Post();
  }
  const std::string file = FDir / "preise.txt";
  // The answer 4 is the number of exported records, one per case.
  ASSERT_EQ(KdbExportText(dataSet.Cursor(), file.c_str(), 0, ';', 0, KdbCharSetAnsi, {1, 2, 3}, "", nullptr), 4);
  std::string exported = ReadFileBytes(file);
  // The export writes a decimal point and the fields a comma. No other points occur in this file,
  // so all of them can be replaced.
  std::replace(exported.begin(), exported.end(), '.', ',');

  std::string shown;
  dataSet.First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    for (size_t i = 0; i < 3; ++i) {
      TField* field = dataSet.Fields()[int32_t(i)];
      EXPECT_EQ(field->AsString(), c.Texts[i]) << field->FieldName();
      // Builds the export's layout from the field texts: semicolons between the columns and a line
      // end after the third.
      shown += field->AsString() + (i < 2 ? ";" : "\r\n");
    }
    // The edit text written back gives the value it shows.
    dataSet.Edit();
    for (size_t i = 0; i < 3; ++i) {
      TField* field = dataSet.Fields()[int32_t(i)];
      field->SetAsString(c.Texts[i]);
      EXPECT_EQ(field->AsString(), c.Texts[i]);
      double value = 0;
      ASSERT_TRUE(TryTextToFloat(c.Texts[i], value));
      // Compared with the number in the text, not with the value stored first: 1234.56 shown as
      // "1235" comes back as 1235.
      EXPECT_EQ(field->AsFloat(), value);
    }
    // Drops the rounded values, so the record keeps what was stored.
    dataSet.Cancel();
    dataSet.Next();
  }
  EXPECT_EQ(shown, exported);
}

}  // namespace
