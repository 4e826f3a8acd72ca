// Fuzz target: the dBase import.  A ".dbf" with its memo file (a dBase III
// ".DBT" or a FoxPro ".FPT"), one of them the input, is read field by field
// as the dBase external table reads it and imported into a new table, which
// is then read through a cursor.
//
// Input: a selector byte, then the file.  Selector bits 0 and 1: 0 the
// ".dbf" beside a ".dbt", 1 the ".dbt", 2 the ".fpt" beside a FoxPro
// ".dbf", 3 the ".dbf" beside that ".fpt"; bits 2 and 3: the new table's
// level (3, 4, 5, 5).
#include <algorithm>
#include <cstring>

#include "engine/KdbDbase.h"
#include "foundation/Memory.h"
#include "foundation/OSFileSystem.h"
#include "fuzz/FuzzSession.h"

using namespace kdbfuzz;

namespace {

struct TField {
  const char* Name;
  char Type;
  uint8_t Length;
  uint8_t Decimals;
};

const TField Fields[] = {{"NAME", 'C', 10, 0}, {"KZ", 'C', 1, 0},  {"ANZAHL", 'N', 4, 0}, {"PREIS", 'N', 8, 2},
                         {"DATUM", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}};

// A ".dbf" of Fields with the records (deletion byte first, the memo's
// block right-aligned in its field), written from the layout table.
std::string DbfFile(uint8_t Version, const std::vector<std::string>& Records) {
  int32_t recordSize = 1;
  for (const TField& f : Fields) recordSize += f.Length;
  const int32_t count = int32_t(std::size(Fields));
  std::string file(size_t(32 * (count + 1)), '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(file.data());
  bytes[0] = Version;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 2;
  TcvMemory::WriteInt32(bytes, 4, int32_t(Records.size()));
  TcvMemory::WriteInt16(bytes, 8, int16_t(file.size() + 1));
  TcvMemory::WriteInt16(bytes, 10, int16_t(recordSize));
  int32_t offset = 1;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* d = bytes + 32 * (i + 1);
    std::copy_n(Fields[i].Name, std::strlen(Fields[i].Name), d);
    d[11] = uint8_t(Fields[i].Type);
    TcvMemory::WriteInt16(d, 12, int16_t(offset));
    d[16] = Fields[i].Length;
    d[17] = Fields[i].Decimals;
    offset += Fields[i].Length;
  }
  file += '\x0D';
  for (const std::string& r : Records) file += r;
  file += '\x1A';
  return file;
}

// A record of Fields: the deletion byte, then each text right-aligned in
// its field for numbers and memos, else left-aligned.
std::string Record(char Deletion, const std::vector<std::string>& Values) {
  std::string record(1, Deletion);
  for (size_t i = 0; i < std::size(Fields); ++i) {
    const std::string& value = Values[i];
    const size_t width = Fields[i].Length;
    const std::string pad(width - std::min(width, value.size()), ' ');
    const bool right = Fields[i].Type == 'N' || Fields[i].Type == 'M';
    record += (right ? pad + value : value + pad).substr(0, width);
  }
  return record;
}

std::vector<std::string> Records() {
  return {Record(' ', {"Tisch", "X", "12", "12.50", "20240229", "T", "1"}),
          Record('*', {"Stuhl", "Y", "3", "1.00", "19991231", "F", "2"}),
          Record(' ', {"Bank", "Z", "-7", "-3.00", "", "?", ""})};
}

// Memos from block 1: dBase III ends each with 0x1A; FoxPro blocks of 64
// bytes have an 8-byte header (type, then the length high byte first).
std::string MemoFile(bool FoxPro, const std::vector<std::string>& Memos) {
  const size_t block = FoxPro ? 64 : 512;
  std::string file(block, '\0');
  for (const std::string& memo : Memos) {
    std::string data = memo;
    if (FoxPro) {
      std::string header(8, '\0');
      header[3] = 1;
      header[6] = char(memo.size() >> 8);
      header[7] = char(memo.size());
      data = header + memo;
    } else {
      data += '\x1A';
    }
    data.resize((data.size() + block - 1) / block * block, FoxPro ? '\0' : '\x1A');
    file += data;
  }
  TcvMemory::WriteInt32(reinterpret_cast<uint8_t*>(file.data()), 0, int32_t(file.size() / block));
  return file;
}

std::vector<std::string> Memos() {
  return {"Ein langer Satz mit vielen Worten, der weit ueber achtundsiebzig Zeichen hinaus geht.\r\nZweite Zeile",
          "kurz"};
}

// The healthy files of a selector's pair: the ".dbf" and its memo file.
TFileSet HealthyFiles(uint8_t Selector) {
  const bool foxPro = (Selector & 3) >= 2;
  return {{"in.dbf", DbfFile(foxPro ? 0xF5 : 0x83, Records())},
          {foxPro ? "in.FPT" : "in.DBT", MemoFile(foxPro, Memos())}};
}

// The name the input takes among the pair.
std::string InputName(uint8_t Selector) {
  switch (Selector & 3) {
    case 1: return "in.DBT";
    case 2: return "in.FPT";
    default: return "in.dbf";
  }
}

// Every record's fields as the dBase external table reads them.
void ReadFields(const std::string& Dir) {
  TcvOSFileSystem files;
  TDBaseFile file;
  if (DBaseOpenFile(files, Dir + "/in.dbf", file) != 0) return;
  const int32_t count = std::min(file.RecordCount(), 1000);
  for (int32_t n = 1; n <= count; ++n) {
    if (DBaseReadRecord(file, n) < 0) break;
    DBaseIsDeleted(file);
    for (int32_t field = 1; field <= int32_t(file.Fields.size()); ++field) DBaseGetFieldText(file, field);
  }
  DBaseCloseFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  const std::string dir = FreshDir("db");
  TFileSet files = HealthyFiles(selector);
  files[InputName(selector)] = std::string(input.Rest());
  WriteFolder(dir, files);
  ReadFields(dir);
  TFuzzSessions sessions;
  TKdbLocalSession& session = sessions.NewSession();
  session.SetLocation(dir);
  if (session.OpenDatabase() != 0) return 0;
  const int16_t levels[] = {3, 4, 5, 5};
  if (ImportTableFromDbf(session.GetSessionNo(), dir + "/in", "Neu", nullptr, levels[(selector >> 2) & 3]) == 0) {
    const int32_t handle = session.OpenTable("Neu", u"", KdbOpenAccessMask, false, true, false);
    if (handle > 0) ReadThroughCursor(session, handle);
  }
  session.CloseDatabase();
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  for (uint8_t selector = 0; selector < 16; ++selector) {
    const TFileSet files = HealthyFiles(selector);
    WriteSeed(Dir, "level" + std::to_string((selector >> 2) & 3) + "-" + std::to_string(selector & 3) + "-" +
                       InputName(selector),
              std::string(1, char(selector)) + files.at(InputName(selector)));
  }
}
