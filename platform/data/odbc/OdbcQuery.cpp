// The read-only ODBC query dataset; see OdbcQuery.h.
//
// A record buffer holds the calculated fields, then the index of the
// fetched row it shows (also the bookmark) and the bookmark flag; field
// values are read from the fetched rows themselves.
#include "platform/data/odbc/OdbcQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/data/odbc/OdbcText.h"

namespace {

// Four bytes of row index at CalcFieldsSize(), then one byte of bookmark flag at CalcFieldsSize()
// + 4.
constexpr int32_t TrailerSize = 5;  // row index, bookmark flag
// Longer character columns become memo fields.
constexpr SQLULEN MaxStringSize = 8192;
constexpr const char* SReadOnly = "Cannot modify a read-only dataset";

// The field type and size of a column as the driver describes it.
void MapColumnType(SQLSMALLINT SqlType, SQLULEN ColumnSize, TFieldType& DataType, int32_t& Size) {
  // Size stays 0 for types that need no explicit size, and RunQueryOnce then leaves the size of
  // the probe field alone.
  Size = 0;
  switch (SqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR: {
      const bool Wide = SqlType == SQL_WCHAR || SqlType == SQL_WVARCHAR;
      // A size of 0 gives no usable limit, so the column is treated like an overlong one.
      // VARCHAR(40) becomes ftString with size 40, while VARCHAR(9000) becomes ftMemo with size 0.
      if (ColumnSize == 0 || ColumnSize > MaxStringSize) {
        DataType = Wide ? ftWideMemo : ftMemo;
      } else {
        DataType = Wide ? ftWideString : ftString;
        Size = static_cast<int32_t>(ColumnSize);
      }
      return;
    }
    case SQL_LONGVARCHAR: DataType = ftMemo; return;
    case SQL_WLONGVARCHAR: DataType = ftWideMemo; return;
    case SQL_TINYINT:
    case SQL_SMALLINT: DataType = ftSmallint; return;
    case SQL_INTEGER: DataType = ftInteger; return;
    case SQL_BIGINT: DataType = ftLargeint; return;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL: DataType = ftFloat; return;
    case SQL_BIT: DataType = ftBoolean; return;
    case SQL_TYPE_DATE:
    case SQL_DATE: DataType = ftDate; return;
    case SQL_TYPE_TIME:
    case SQL_TIME: DataType = ftTime; return;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: DataType = ftDateTime; return;
    case SQL_GUID:
      DataType = ftGuid;
      // The 36 characters of a GUID and its two braces, which RunQueryOnce adds when the driver
      // leaves them out.
      Size = 38;
      return;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: DataType = ftBlob; return;
    default: DataType = ftMemo; return;  // anything else is read as its text
  }
}

template <class T>
bool GetFixedData(const TOdbcStatement& Statement, SQLUSMALLINT Column, SQLSMALLINT CType, T& Value) {
  // Returns false for NULL. T has to be the C type that CType names, since the driver writes
  // straight into Value. Callers initialise Value and use it as data when the result is true.
  SQLLEN Indicator = 0;
  Statement.Check(SQLGetData(Statement.Handle(), Column, CType, &Value, sizeof(Value), &Indicator), "SQLGetData");
  return Indicator != SQL_NULL_DATA;
}

[[noreturn]] void BadValue(const std::string& Column) {
  throw EDatabaseError("Invalid value in column '" + Column + "'");
}

int32_t DateToNative(const std::string& Column, int Year, int Month, int Day) {
  // Gives the whole-day number of the date. A date that does not exist, such as 30 February,
  // raises an error naming the column instead of being shifted to a neighbouring day.
  TDateTime Date;
  if (!TryEncodeDate(Year, Month, Day, Date)) BadValue(Column);
  return DateTimeToTimeStamp(Date).Date;
}

int32_t TimeToNative(const std::string& Column, int Hour, int Minute, int Second, int MSec) {
  // The range is checked before the arithmetic, so the result is a time within one day, in
  // milliseconds. For example 13:45:30.250 gives ((13 * 60 + 45) * 60 + 30) * 1000 + 250 =
  // 49530250.
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
    BadValue(Column);
  return ((Hour * 60 + Minute) * 60 + Second) * 1000 + MSec;
}

// A read-only stream over the bytes of a fetched blob.
class TBlobReader : public TStream {
public:
  // The bytes are borrowed, not copied. CreateBlobStream passes a pointer into FRows, so the
  // stream must not be read after the query is closed or run again. A null pointer reads as an
  // empty stream.
  explicit TBlobReader(const std::string* Bytes) : FBytes(Bytes) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    const int64_t Size = FBytes ? static_cast<int64_t>(FBytes->size()) : 0;
    if (Count <= 0 || FPosition >= Size) return 0;
    // The last read may be short: with 10 bytes, position 8 and Count 4, two bytes are copied and
    // 2 is returned.
    const int32_t Moved = static_cast<int32_t>(std::min<int64_t>(Count, Size - FPosition));
    std::memcpy(Buffer, FBytes->data() + FPosition, static_cast<size_t>(Moved));
    FPosition += Moved;
    return Moved;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Base = 0;
    if (Origin == TSeekOrigin::soCurrent) Base = FPosition;
    if (Origin == TSeekOrigin::soEnd) Base = FBytes ? static_cast<int64_t>(FBytes->size()) : 0;
    // A target before the start becomes 0, while one behind the end is kept, and Read then returns
    // 0. With 10 bytes, an offset of -4 from the end gives position 6.
    FPosition = std::max<int64_t>(0, Base + Offset);
    return FPosition;
  }
  void SetSize(int64_t) override { throw EDatabaseError(std::string(SReadOnly)); }

private:
  const std::string* FBytes;
  int64_t FPosition = 0;
};

}  // namespace

TOdbcQuery::TOdbcQuery(TComponent* AOwner) : TDataSet(AOwner) {}

TOdbcQuery::~TOdbcQuery() {
  Destroying();
  // Closing has to happen here: once the base destructor runs, virtual calls no longer reach the
  // InternalClose of this class.
  Close();
}

void TOdbcQuery::SetConnection(TOdbcConnection* Value) {
  CheckInactive();
  // The old connection is released from its notification before the new one is asked for it, so
  // that just the current connection reports its end to this query.
  if (FConnection) RemoveFreeNotification(FConnection);
  FConnection = Value;
  if (FConnection) FreeNotification(FConnection);
}

void TOdbcQuery::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  // The connection is being freed, and dropping the pointer keeps later calls from using a dead
  // object. RunQuery then raises "Missing Connection".
  if (Operation == TOperation::opRemove && AComponent == FConnection) FConnection = nullptr;
}

void TOdbcQuery::SetSQL(const std::string& Value) {
  CheckInactive();
  FSQL = Value;
  // The field definitions still describe the previous statement and have to be read anew.
  FieldDefs().SetUpdated(false);
}

// ---------------------------------------------------------------------------
// Running the query

void TOdbcQuery::RunQuery(bool InfoOnly) {
  // With InfoOnly just the columns are described and no rows are fetched. A closed connection is
  // opened on the way and stays open afterwards.
  if (!FConnection) DatabaseError("Missing Connection", this);
  if (FSQL.empty()) DatabaseError("No SQL statement available", this);
  if (!FConnection->Connected()) FConnection->Open();
  // A driver may hand over texts longer than it describes their column
  // (SQLite does not hold VARCHAR(n)): such a column is widened to the
  // longest text and the rows are fetched again, so no text is cut.
  std::vector<int32_t> Widths;
  // Up to four runs, numbered 0 to 3. A second run normally does, since the first one measures the
  // longest text of each column. More are needed when the data changes between runs, and the limit
  // keeps that from going on forever.
  for (int Attempt = 0;; ++Attempt) {
    if (Attempt == 4) DatabaseError("The texts of the result set keep growing while it is read", this);
    if (RunQueryOnce(InfoOnly, Widths)) return;
  }
}

bool TOdbcQuery::RunQueryOnce(bool InfoOnly, std::vector<int32_t>& Widths) {
  // Runs the statement once from the start. The result is true when the columns (and, without
  // InfoOnly, the rows) are complete. It is false when a text did not fit: Widths then holds the
  // sizes that the next run must use.
  TOdbcStatement Statement(static_cast<SQLHDBC>(FConnection->Handle()));
  TOdbcText Text(FSQL);
  Statement.Check(SQLExecDirect(Statement.Handle(), Text.Data(), SQL_NTS), "SQLExecDirect");

  SQLSMALLINT ColumnCount = 0;
  Statement.Check(SQLNumResultCols(Statement.Handle(), &ColumnCount), "SQLNumResultCols");
  // Statements such as an UPDATE have no result columns and cannot feed a dataset.
  if (ColumnCount <= 0) DatabaseError("The statement gives no result set", this);
  std::vector<TColumn> Columns;
  // ODBC numbers columns from 1 while the vectors here start at 0, hence Index below.
  for (SQLUSMALLINT I = 1; I <= static_cast<SQLUSMALLINT>(ColumnCount); ++I) {
    SQLCHAR Name[256] = {};
    SQLSMALLINT NameLength = 0, SqlType = 0, Digits = 0, Nullable = 0;
    SQLULEN ColumnSize = 0;
    Statement.Check(SQLDescribeCol(Statement.Handle(), I, Name, static_cast<SQLSMALLINT>(sizeof(Name)), &NameLength,
                                   &SqlType, &ColumnSize, &Digits, &Nullable),
                    "SQLDescribeCol");
    // NameLength is the full length of the name even when it was cut, so it is limited to the 255
    // bytes the buffer can hold.
    TColumn Column{OdbcToAnsi(Name, static_cast<size_t>(std::clamp<SQLSMALLINT>(NameLength, 0, sizeof(Name) - 1))),
                   SqlType, ftUnknown, 0};
    // Expressions may come without a name, and a field needs one: the third column becomes
    // "Column3".
    if (Column.Name.empty()) Column.Name = "Column" + std::to_string(I);
    const size_t Index = I - 1u;
    // Applies what an earlier run measured. A VARCHAR(5) column that held a text of 12 characters
    // is treated as size 12. When the measured length exceeds MaxStringSize, MapColumnType turns
    // the column into a memo, which has no size limit.
    if (Index < Widths.size() && static_cast<SQLULEN>(Widths[Index]) > ColumnSize)
      ColumnSize = static_cast<SQLULEN>(Widths[Index]);
    MapColumnType(SqlType, ColumnSize, Column.DataType, Column.Size);
    Columns.push_back(std::move(Column));
  }
  // Replaced as a whole once every column is described, so a failure above leaves the former list
  // intact.
  FColumns = std::move(Columns);
  if (InfoOnly) return true;
  std::vector<int32_t> Longest(FColumns.size(), 0);
  bool Cut = false;

  // The row layout: a has-value byte and the native value per column.
  FOffsets.clear();
  FBlobIndex.clear();
  FRecordSize = 0;
  int32_t BlobCount = 0;
  for (const TColumn& Column : FColumns) {
    // A temporary field tells whether the type is a blob and how many bytes its native value
    // takes. The slots thus agree with the DataSize that GetFieldData later copies.
    std::unique_ptr<TField> Probe = DefaultFieldClass(Column.DataType)(nullptr);
    if (Column.Size != 0) Probe->SetSize(Column.Size);
    if (Probe->IsBlob()) {
      // FOffsets and FBlobIndex run parallel to FColumns, and for each column exactly one of them
      // is -1. Blobs are numbered among themselves and take no room in the fixed part of the row.
      FOffsets.push_back(-1);
      FBlobIndex.push_back(BlobCount++);
    } else {
      FOffsets.push_back(FRecordSize);
      FBlobIndex.push_back(-1);
      // One byte more than the value, for the has-value mark. A 4-byte integer followed by an
      // 8-byte one gets the offsets 0 and 5 and a record size of 14.
      FRecordSize += 1 + Probe->DataSize();
    }
  }

  FRows.clear();
  std::string Bytes;
  for (;;) {
    const SQLRETURN Fetched = SQLFetch(Statement.Handle());
    if (Fetched == SQL_NO_DATA) break;
    Statement.Check(Fetched, "SQLFetch");
    TRow Row;
    // The zeros mark every value as missing at first, and they fill up the rest of a slot whose
    // text is shorter than it.
    Row.Data.assign(static_cast<size_t>(FRecordSize), 0);
    Row.Blobs.resize(static_cast<size_t>(BlobCount));
    Row.BlobHasValue.assign(static_cast<size_t>(BlobCount), 0);
    // The columns are read once each and from left to right, the order in which all drivers must
    // allow SQLGetData.
    for (size_t I = 0; I < FColumns.size(); ++I) {
      const TColumn& Column = FColumns[I];
      const auto No = static_cast<SQLUSMALLINT>(I + 1);
      if (FBlobIndex[I] >= 0) {
        const auto BlobNo = static_cast<size_t>(FBlobIndex[I]);
        std::string& Blob = Row.Blobs[BlobNo];
        if (Column.DataType == ftBlob) {
          Row.BlobHasValue[BlobNo] = OdbcGetLongData(Statement, No, SQL_C_BINARY, Blob);
        } else if (OdbcGetLongData(Statement, No, SQL_C_CHAR, Bytes)) {
          Row.BlobHasValue[BlobNo] = 1;
          // Character data arrives as UTF-8 and goes through UTF-16. A wide memo keeps the UTF-16
          // units, two bytes each, and a plain memo is stored in the ANSI code page.
          const std::u16string Wide = Utf8ToWide(Bytes);
          if (Column.DataType == ftWideMemo)
            Blob.assign(reinterpret_cast<const char*>(Wide.data()), Wide.size() * 2);
          else
            Blob = WideToAnsi(Wide);
        }
        // A blob column has the offset -1, so the slot code below must not run for it.
        continue;
      }
      uint8_t* Slot = Row.Data.data() + FOffsets[I];
      uint8_t* Value = Slot + 1;
      bool Has = false;
      switch (Column.DataType) {
        case ftString:
        case ftGuid:
        case ftWideString: {
          Has = OdbcGetLongData(Statement, No, SQL_C_CHAR, Bytes);
          if (!Has) break;
          std::u16string Wide = Utf8ToWide(Bytes);
          // Brings a bare GUID of 36 characters to the braced form of 38 that its field size
          // provides for.
          if (Column.DataType == ftGuid && !Wide.empty() && Wide.front() != u'{') Wide = u"{" + Wide + u"}";
          // Lengths are counted in UTF-16 units, not in UTF-8 bytes: "Größe" takes 7 bytes but
          // counts as 5.
          if (Wide.size() > static_cast<size_t>(Column.Size)) {
            if (Column.DataType != ftGuid) {
              // Reading goes on after a text that is too long, so that this run finds the longest
              // text of every column and a single repeat can be enough. A GUID column has a fixed
              // size and is not widened.
              Cut = true;
              Longest[I] = std::max(Longest[I], static_cast<int32_t>(std::min<size_t>(Wide.size(), INT32_MAX)));
            }
            // Keeps the copies below inside the slot. The shortened text of a string column is
            // never shown, because Cut causes these rows to be thrown away.
            Wide.resize(static_cast<size_t>(Column.Size));
          }
          if (Column.DataType == ftWideString) {
            std::memcpy(Value, Wide.data(), Wide.size() * 2);
          } else {
            const std::string Ansi = WideToAnsi(Wide);
            std::memcpy(Value, Ansi.data(), Ansi.size());
          }
          break;
        }
        case ftSmallint:
        case ftInteger:
        case ftLargeint: {
          int64_t Number = 0;
          // All integer types are fetched as 64 bits and narrowed here, so that a value out of
          // range is noticed. A 40000 in a SMALLINT column raises an error instead of wrapping to
          // a negative number.
          Has = GetFixedData(Statement, No, SQL_C_SBIGINT, Number);
          if (!Has) break;
          if (Column.DataType == ftSmallint) {
            if (Number < INT16_MIN || Number > INT16_MAX) BadValue(Column.Name);
            const auto Small = static_cast<int16_t>(Number);
            std::memcpy(Value, &Small, 2);
          } else if (Column.DataType == ftInteger) {
            if (Number < INT32_MIN || Number > INT32_MAX) BadValue(Column.Name);
            const auto Int = static_cast<int32_t>(Number);
            std::memcpy(Value, &Int, 4);
          } else {
            std::memcpy(Value, &Number, 8);
          }
          break;
        }
        case ftFloat: {
          double Number = 0;
          Has = GetFixedData(Statement, No, SQL_C_DOUBLE, Number);
          if (Has) std::memcpy(Value, &Number, 8);
          break;
        }
        case ftBoolean: {
          unsigned char Bit = 0;
          Has = GetFixedData(Statement, No, SQL_C_BIT, Bit);
          // The native form of a boolean field takes two bytes, so the single byte from the driver
          // is widened to 0 or 1.
          const int16_t Flag = Bit ? 1 : 0;
          if (Has) std::memcpy(Value, &Flag, 2);
          break;
        }
        case ftDate: {
          SQL_DATE_STRUCT Date{};
          Has = GetFixedData(Statement, No, SQL_C_TYPE_DATE, Date);
          if (!Has) break;
          const int32_t Days = DateToNative(Column.Name, Date.year, Date.month, Date.day);
          std::memcpy(Value, &Days, 4);
          break;
        }
        case ftTime: {
          SQL_TIME_STRUCT Time{};
          Has = GetFixedData(Statement, No, SQL_C_TYPE_TIME, Time);
          if (!Has) break;
          // SQL_TIME_STRUCT has no fraction of a second, so the milliseconds are 0.
          const int32_t MSecs = TimeToNative(Column.Name, Time.hour, Time.minute, Time.second, 0);
          std::memcpy(Value, &MSecs, 4);
          break;
        }
        case ftDateTime: {
          SQL_TIMESTAMP_STRUCT Stamp{};
          Has = GetFixedData(Statement, No, SQL_C_TYPE_TIMESTAMP, Stamp);
          if (!Has) break;
          const int32_t Days = DateToNative(Column.Name, Stamp.year, Stamp.month, Stamp.day);
          // The fraction counts billionths of a second: 250000000 / 1000000 gives 250
          // milliseconds, and anything finer is dropped.
          const int32_t MSecs = TimeToNative(Column.Name, Stamp.hour, Stamp.minute, Stamp.second,
                                             static_cast<int>(Stamp.fraction / 1000000));
          // Milliseconds counted over all days: one second past midnight on day 2 is 2 * 86400000
          // + 1000 = 172801000. A double holds whole numbers of this size exactly.
          const double Native = static_cast<double>(Days) * MSecsPerDay + MSecs;
          std::memcpy(Value, &Native, 8);
          break;
        }
        default: break;
      }
      // Written for NULL as well, and GetFieldData looks at this byte before it touches the value.
      Slot[0] = Has ? 1 : 0;
    }
    FRows.push_back(std::move(Row));
    // Row numbers are 32-bit, and the row count itself serves as the cursor position after the
    // last row, so it has to fit too.
    if (FRows.size() >= static_cast<size_t>(INT32_MAX - 1)) DatabaseError("Too many rows in the result set", this);
  }
  // Without a cut text the rows are final. Otherwise they are dropped, and the larger of the old
  // and the new width is kept for each column, so no column shrinks from one run to the next.
  if (!Cut) return true;
  FRows.clear();
  Widths.resize(FColumns.size(), 0);
  for (size_t I = 0; I < FColumns.size(); ++I) Widths[I] = std::max(Widths[I], Longest[I]);
  return false;
}

void TOdbcQuery::InternalInitFieldDefs() {
  // While the cursor is open, FColumns already describes the result and the statement is not run
  // again. Otherwise a run without rows fetches the description.
  if (!FCursorOpen) RunQuery(true);
  FieldDefs().Clear();
  for (const TColumn& Column : FColumns) FieldDefs().Add(Column.Name, Column.DataType, Column.Size, false);
}

void TOdbcQuery::InternalOpen() {
  RunQuery(false);
  // Set before FieldDefs().Update(), so that InternalInitFieldDefs takes the columns of the run
  // just made, including widened sizes, instead of running the query a second time.
  FCursorOpen = true;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  // The fields must exist before BindFields can tie them to the definitions.
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A bookmark is the 32-bit row index, and the methods below copy exactly 4 bytes of it.
  FBookmarkSize = 4;
  FCursor = -1;
}

void TOdbcQuery::InternalClose() {
  // Undoes InternalOpen in reverse: the fields are unbound before the automatic ones are
  // destroyed.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FRows.clear();
  // clear() alone would keep the memory of the row list reserved.
  FRows.shrink_to_fit();
  FCursorOpen = false;
}

// ---------------------------------------------------------------------------
// Buffers

TRecordBuffer TOdbcQuery::AllocRecordBuffer() {
  // The parentheses zero the buffer. It holds no field values of the query, so its size does not
  // depend on FRecordSize.
  return new uint8_t[static_cast<size_t>(CalcFieldsSize() + TrailerSize)]();
}

void TOdbcQuery::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

int32_t TOdbcQuery::BufferRow(TRecordBuffer Buffer) const {
  int32_t Row;
  // The index may lie at an address not aligned for an int32_t, depending on the calculated fields
  // before it, hence memcpy instead of a cast.
  std::memcpy(&Row, Buffer + CalcFieldsSize(), 4);
  return Row;
}

void TOdbcQuery::SetBufferRow(TRecordBuffer Buffer, int32_t Row) {
  std::memcpy(Buffer + CalcFieldsSize(), &Row, 4);
}

const TOdbcQuery::TRow* TOdbcQuery::RowOf(TRecordBuffer Buffer) const {
  if (!Buffer) return nullptr;
  const int32_t Row = BufferRow(Buffer);
  // An index of -1 marks a buffer without a row, as InternalInitRecord leaves it. Callers get a
  // null pointer and treat the values as missing.
  if (Row < 0 || Row >= static_cast<int32_t>(FRows.size())) return nullptr;
  return &FRows[static_cast<size_t>(Row)];
}

void TOdbcQuery::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + CalcFieldsSize(), 4);
}

void TOdbcQuery::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + CalcFieldsSize(), Data, 4);
}

TBookmarkFlag TOdbcQuery::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[CalcFieldsSize() + 4]);
}

void TOdbcQuery::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[CalcFieldsSize() + 4] = static_cast<uint8_t>(Value);
}

void TOdbcQuery::ClearCalcFields(TRecordBuffer Buffer) {
  // Stops before the trailer, since the calculation that follows still needs the row index to read
  // the other fields.
  std::fill_n(Buffer, CalcFieldsSize(), 0);
}

void TOdbcQuery::InternalInitRecord(TRecordBuffer Buffer) {
  std::fill_n(Buffer, CalcFieldsSize() + TrailerSize, 0);
  // The zeros just written would name the first row, so the index has to be set to -1 afterwards.
  SetBufferRow(Buffer, -1);
}

// ---------------------------------------------------------------------------
// The cursor: a row index, -1 before the first row, the row count after the
// last.

TGetResult TOdbcQuery::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool) {
  const auto Count = static_cast<int32_t>(FRows.size());
  // Repeats when the filter refuses a row: gmNext and gmPrior then move on in their direction
  // until a row is accepted or the end is reached.
  for (;;) {
    switch (Mode) {
      case TGetMode::gmCurrent:
        if (FCursor < 0) return TGetResult::grBOF;
        if (FCursor >= Count) return TGetResult::grEOF;
        break;
      case TGetMode::gmNext:
        // With 3 rows and the cursor on 2, the cursor becomes 3, the position after the last row.
        // A further gmNext stays there and reports the end again.
        if (FCursor + 1 >= Count) {
          FCursor = Count;
          return TGetResult::grEOF;
        }
        ++FCursor;
        break;
      case TGetMode::gmPrior:
        if (FCursor <= 0) {
          FCursor = -1;
          return TGetResult::grBOF;
        }
        // From the position after the last row this steps onto the last one: with 3 rows, 3
        // becomes 2.
        FCursor = std::min(FCursor, Count) - 1;
        break;
    }
    // The row index has to be in the buffer before the next calls, because calculated fields and
    // the filter read their values through it.
    SetBufferRow(Buffer, FCursor);
    SetBookmarkFlag(Buffer, TBookmarkFlag::bfCurrent);
    GetCalcFields(Buffer);
    if (AcceptRecord(Buffer)) return TGetResult::grOK;
    // gmCurrent does not move, so repeating it would test the same refused row forever.
    if (Mode == TGetMode::gmCurrent) return TGetResult::grError;
  }
}

void TOdbcQuery::InternalFirst() {
  // Stands before the first row, not on it, so the next gmNext delivers row 0.
  FCursor = -1;
}

void TOdbcQuery::InternalLast() {
  // Stands after the last row, so the next gmPrior delivers the last one.
  FCursor = static_cast<int32_t>(FRows.size());
}

void TOdbcQuery::InternalGotoBookmark(const void* Bookmark) {
  int32_t Row;
  std::memcpy(&Row, Bookmark, 4);
  // Checked before FCursor changes, so a bad bookmark leaves the position as it was.
  if (Row < 0 || Row >= static_cast<int32_t>(FRows.size())) DatabaseError("Record not found", this);
  FCursor = Row;
}

void TOdbcQuery::InternalSetToRecord(TRecordBuffer Buffer) {
  // A buffer without a row leaves the cursor where it is.
  if (RowOf(Buffer)) FCursor = BufferRow(Buffer);
}

bool TOdbcQuery::BookmarkValid(const TBookmark& Bookmark) {
  // Rows exist just while the cursor is open, and the size is checked first because the copy below
  // reads 4 bytes.
  if (!FCursorOpen || Bookmark.size() != 4) return false;
  int32_t Row;
  std::memcpy(&Row, Bookmark.data(), 4);
  return Row >= 0 && Row < static_cast<int32_t>(FRows.size());
}

int32_t TOdbcQuery::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // Bookmarks of another size, such as empty ones, are left to the base class. The rest compare by
  // row index, which is the order of the result set.
  if (Bookmark1.size() != 4 || Bookmark2.size() != 4) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  int32_t Row1, Row2;
  std::memcpy(&Row1, Bookmark1.data(), 4);
  std::memcpy(&Row2, Bookmark2.data(), 4);
  return Row1 < Row2 ? -1 : Row1 > Row2 ? 1 : 0;
}

// Rows the filter accepts among the first Rows.
int32_t TOdbcQuery::AcceptedRows(int32_t Rows) {
  // Without an active filter every row counts and nothing has to be scanned. With one, each call
  // computes the calculated fields and runs the filter for all the rows asked about.
  if (!Filtered() || !OnFilterRecord()) return Rows;
  // A scratch buffer, so that counting disturbs neither the cursor nor the record buffers in use.
  std::vector<uint8_t> Temp(static_cast<size_t>(CalcFieldsSize() + TrailerSize));
  int32_t Accepted = 0;
  for (int32_t Row = 0; Row < Rows; ++Row) {
    SetBufferRow(Temp.data(), Row);
    GetCalcFields(Temp.data());
    if (AcceptRecord(Temp.data())) ++Accepted;
  }
  return Accepted;
}

int32_t TOdbcQuery::GetRecordCount() {
  CheckActive();
  return AcceptedRows(static_cast<int32_t>(FRows.size()));
}

int32_t TOdbcQuery::GetRecNo() {
  CheckActive();
  TRecordBuffer Buffer = StateBuffer();
  if (!RowOf(Buffer)) return -1;
  // The position among the accepted rows, counted from 1. When the filter accepts the rows 1, 3
  // and 5 and the buffer shows row 3, the first four rows hold two accepted ones, and the result
  // is 2.
  return AcceptedRows(BufferRow(Buffer) + 1);
}

void TOdbcQuery::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  // A number outside 1 to the row count is ignored before any scroll event is raised.
  if (Value < 1 || Value > static_cast<int32_t>(FRows.size())) return;
  DoBeforeScroll();
  // Record numbers start at 1, row indexes at 0. Resync then refills the buffers around the new
  // cursor.
  FCursor = Value - 1;
  Resync(rmCenter);
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Field values

bool TOdbcQuery::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer Record = StateBuffer();
  if (!Record) return false;
  // Fields with no column in the result set have no positive number, and their values live in the
  // record buffer itself.
  if (Field->FieldNo() <= 0) return GetCalcFieldData(Field, Record, Buffer);
  const TRow* Row = RowOf(Record);
  const auto Index = static_cast<size_t>(Field->FieldNo() - 1);
  if (!Row || Index >= FOffsets.size()) return false;
  // For a blob this tells just whether there is a value and leaves Buffer untouched. The bytes
  // come from CreateBlobStream.
  if (FBlobIndex[Index] >= 0) return Row->BlobHasValue[static_cast<size_t>(FBlobIndex[Index])] != 0;
  const uint8_t* Slot = Row->Data.data() + FOffsets[Index];
  if (Slot[0] == 0) return false;
  // With a null Buffer the caller asks only whether the field has a value.
  if (Buffer) std::memcpy(Buffer, Slot + 1, static_cast<size_t>(Field->DataSize()));
  return true;
}

void TOdbcQuery::SetFieldData(TField* Field, const void* Buffer) {
  // Calculated fields pass, as they are kept in the record buffer and not in the source.
  if (Field->FieldNo() > 0) DatabaseError(SReadOnly, this);
  CheckFieldWrite(Field, Buffer);
  TRecordBuffer Record = StateBuffer();
  if (!Record) DatabaseError("Dataset not in edit or insert mode", this);
  SetCalcFieldData(Field, Record, Buffer);
}

std::unique_ptr<TStream> TOdbcQuery::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead) DatabaseError(SReadOnly, this);
  const TRow* Row = RowOf(StateBuffer());
  const std::string* Bytes = nullptr;
  const auto Index = static_cast<size_t>(Field->FieldNo() - 1);
  // For a field without a column, Index has wrapped around to a huge number, and the test of
  // FieldNo keeps it from being used. Without a row or a blob column the stream is simply empty.
  if (Row && Field->FieldNo() > 0 && Index < FBlobIndex.size() && FBlobIndex[Index] >= 0)
    Bytes = &Row->Blobs[static_cast<size_t>(FBlobIndex[Index])];
  return std::make_unique<TBlobReader>(Bytes);
}

// ---------------------------------------------------------------------------
// Changes: none; an ODBC source is only read.

void TOdbcQuery::CheckWritable() const {
  // Raises unconditionally. The four overrides below are the places where a change would be
  // carried out, and each one ends here.
  DatabaseError(SReadOnly, this);
}

void TOdbcQuery::InternalAddRecord(TRecordBuffer, bool) { CheckWritable(); }
void TOdbcQuery::InternalEdit() { CheckWritable(); }
void TOdbcQuery::InternalPost() { CheckWritable(); }
void TOdbcQuery::InternalDelete() { CheckWritable(); }
