// Fuzz target: the dBase external table over the engine's dBase routines.
// A ".dbf" and its memo file are read row by row as the import reads them:
// every field's name and value; a column outside the fields raises; the
// position never goes back and never passes the size.
//
// Input: a selector byte (bit 0: OEM text), the length of the ".dbf" as two
// bytes (little-endian), the ".dbf", then the ".dbt".
#include <algorithm>

#include "access/KdbExtKdb.h"
#include "foundation/EasyTypes.h"
#include "foundation/OSFileSystem.h"
#include "fuzz/FuzzSession.h"
#include "storage/KdbRelation.h"

using namespace kdbfuzz;

namespace {

// Rows read at most: the header may claim any count.
constexpr int32_t KMaxTableRows = 5000;

void ReadTable(const std::string& Dir, uint8_t CharSet) {
  TcvOSFileSystem files;
  TDBaseTable table(files);
  table.SetFileName(Dir + "/in");
  table.SetCharSet(CharSet);
  try {
    table.Open();
  } catch (const ETable&) {
    return;  // a file the routines refuse
  }
  const int32_t count = table.GetColumnCount();
  for (int32_t i = 0; i < count; ++i) table.GetColumnName(i);
  int64_t position = 0;
  int32_t rows = 0;
  for (table.First(); !table.Eof() && rows < KMaxTableRows; table.Next(), ++rows) {
    const int64_t now = table.GetPosition();
    if (now < position || now > table.GetSize()) Finding("the position went back or past the size");
    position = now;
    for (int32_t i = 0; i < count; ++i) table.GetValue(i);
    for (int32_t outside : {-1, count}) {
      try {
        table.GetValue(outside);
        Finding("a column outside the fields gave a value");
      } catch (const ETable&) {
      }
    }
  }
  table.Close();
}

// The text a seed stores into a column of Type.
std::u16string SeedValue(int16_t Type, int32_t Row) {
  switch (Type) {
    case ctDate:
    case ctTimeStamp: return Row == 0 ? u"03.11.2009" : u"";
    case ctBoolean: return Row == 0 ? u"True" : u"False";
    case ctSmallInt:
    case ctByte:
    case ctLongInt:
    case ctHugeInt:
    case ctRecordId:
    case ctLink:
    case ctFloat: return Row == 0 ? u"42" : u"-7";
    case ctMemo:
    case ctWideMemo:
      return Row == 0 ? u"Eine Notiz, die l\u00e4nger ist als eine Zeile von achtundsiebzig Zeichen, "
                        u"damit sie umbrochen wird.\r\nZweite Zeile"
                      : u"";
    default: return Row == 0 ? u"M\u00fcller" : u"x";
  }
}

// The ".dbf" and ".dbt" of the standard table with two rows, written
// through the dBase table.
void WriteSeedFiles(const std::string& Dir, uint8_t CharSet, std::string& Dbf, std::string& Dbt) {
  TFuzzSessions sessions;
  TKdbLocalSession& session = sessions.NewSession();
  session.SetLocation(Dir);
  if (session.OpenDatabase() != 0 || sessions.CreateTable(session, "Standard.dat", 5) < 0)
    Finding("seed table: " + session.Services().GetErrorMessage());
  const int32_t handle = session.OpenTable("Standard", u"", KdbOpenAccessMask, false, true, false);
  if (handle <= 0) Finding("seed table not opened: " + std::to_string(handle) + " " + session.Services().GetErrorMessage());
  TKdbRelation& relation = *session.GetRelation(handle);
  {
    TDBaseTable table(*session.Services().DirFileSystem());
    table.SetFileName(Dir + "/seed");
    table.SetCharSet(CharSet);
    table.SetWritingMode(1);
    table.DefineFromRelation(relation, 0);
    table.Open();
    for (int32_t row = 0; row < 2; ++row) {
      table.Append();
      for (int32_t i = 0; i < table.GetColumnCount(); ++i) {
        try {
          table.SetValue(i, SeedValue(relation.GetColumnType(i + 1), row));
        } catch (const ETable&) {
        }
      }
      table.Post();
    }
    table.Close();
  }
  session.CloseDatabase();
  Dbf = ReadWholeFile(Dir + "/seed.dbf");
  Dbt = ReadWholeFile(Dir + "/seed.dbt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  const size_t length = input.TakeByte() | (size_t(input.TakeByte()) << 8);
  const std::string_view rest = input.Rest();
  const std::string dir = FreshDir("dbase");
  WriteWholeFile(dir + "/in.dbf", rest.substr(0, std::min(length, rest.size())));
  if (length < rest.size()) WriteWholeFile(dir + "/in.dbt", rest.substr(length));
  ReadTable(dir, (selector & 1) != 0 ? ExtCharSetOem : ExtCharSetAnsi);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  for (uint8_t selector : {0, 1}) {
    std::string dbf, dbt;
    WriteSeedFiles(FreshDir("seed"), selector == 1 ? ExtCharSetOem : ExtCharSetAnsi, dbf, dbt);
    const std::string head{char(selector), char(dbf.size() & 0xFF), char(dbf.size() >> 8)};
    WriteSeed(Dir, selector == 1 ? "standard-oem" : "standard", head + dbf + dbt);
  }
}
