// One list of flat calls, run once on a local session and once on a remote
// session of the test server: the results and what the calls write back
// are the same, handle values aside.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "access/KdbCalls.h"
#include "access/KdbRemoteSession.h"
#include "access/tests/support/RemoteFixture.h"
#include "storage/KdbColumnDef.h"

namespace {

// Run is called twice by the test below, so nothing in it may depend on which kind of session it
// got. Each call adds its name, its result and, where one is given, its output as text, and a
// difference then shows up as one unequal line.
class KdbRemoteSameCallsTest : public RemoteTest {
protected:
  // Runs the calls on a session opened on Location with Database: one line
  // per call.
  std::vector<std::string> Run(const std::string& Location, const std::string& Database, const std::string& Folder) {
    std::vector<std::string> trace;
    // The database's folder differs: it is named alike in both traces.
    const auto same = [&](std::string Text) {
      // Searches again from the start after each replacement until the folder is gone. This ends
      // because "<db>" does not contain the folder; an empty Folder would be found forever.
      for (size_t at; (at = Text.find(Folder)) != std::string::npos;) Text.replace(at, Folder.size(), "<db>");
      return Text;
    };
    // Out is read after the call.
    const auto note = [&](const std::string& Name, TKdbResult Result,
                          const std::function<std::string()>& Out = nullptr) {
      // Without Out the line holds name and number. The output comes as a function because the
      // order in which arguments are evaluated is not fixed: a string built in the argument list
      // could be read before the call had filled its buffer.
      trace.push_back(Name + " " + std::to_string(Result) + (Out ? " " + same(Out()) : ""));
    };
    // A positive result is a handle whose number may differ between the runs, so the trace keeps
    // the word alone. Zero and error codes are traced as numbers, and a failed open still passes
    // its code on to the calls that follow.
    const auto handle = [&](const std::string& Name, TKdbResult Result) {
      trace.push_back(Name + (Result > 0 ? " handle" : " " + std::to_string(Result)));
      return int16_t(Result);
    };
    // The explicit count keeps zero bytes, so whole records are compared and not just their part
    // up to the first zero.
    const auto bytes = [](const void* Data, size_t Count) {
      return std::string(static_cast<const char*>(Data), Count);
    };
    // One buffer serves all text outputs, so a line must be noted before the next call overwrites
    // it.
    char text[512];
    const auto textOut = [&]() { return std::string(text); };

    const int16_t s = handle("OpenSession", KdbOpenSession(Location.c_str()));
    note("CreateDatabase", KdbCreateDatabase(s, 0, Database.c_str(), 0, 0, u""));
    note("OpenDatabase", KdbOpenDatabase(s, Database.c_str(), u"", u"", 40960, 0));
    note("IsSingleFileDatabase", KdbIsSingleFileDatabase(s));
    TKdbTableSpec table;
    table.SetTableName("Kunden");
    table.SetLevel(5);
    const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Id", ctRecordId, 1, 0, ""),
                                      MakeFieldSpec(0, "Name", ctString, 20, 0, ""),
                                      MakeFieldSpec(0, "Note", ctMemo, 0, 0, "")};
    note("CreateTable", KdbCreateTable(s, &table, u"", 3, fields, 0, {}, 0, {}, 0, {}));
    note("TableExists", KdbTableExists(s, "Kunden"));
    const int16_t r = handle("OpenTable", KdbOpenTable(s, u"Kunden", u"", 0xFFFF, 0, 0));
    handle("FindTable", KdbFindTable(s, u"Kunden"));
    note("CreateIndex", KdbCreateIndex(r, "NameIdx", "Name", 0, 0, nullptr));
    const int16_t c = handle("OpenCursor", KdbOpenCursor(r, "C"));
    // The names are out of alphabetical order on purpose: Albers is inserted third but comes first
    // by NameIdx, so record order and index order give different answers. Each record is posted
    // before ReplaceCurrent gives it a name.
    for (const char* name : {"Meier", "Schulz", "Albers", "Zander"}) {
      note("Insert", KdbInsert(c));
      note("PostInsert", KdbPostInsert(c));
      note("ReplaceCurrent", KdbReplaceCurrent(c, (std::string("Name := '") + name + "'").c_str()));
    }
    note("GetRecordCount", KdbGetRecordCount(c));
    note("First", KdbFirst(c));
    note("Last", KdbLast(c));
    note("MoveBy", KdbMoveBy(c, -1));
    note("GetRecordNumber", KdbGetRecordNumber(c));
    note("GotoRecordNumber", KdbGotoRecordNumber(c, 2));
    // The size is kept because it also sets the buffer's length. A negative error code becomes an
    // empty buffer instead of a huge unsigned length.
    const TKdbResult size = KdbGetRecordSize(c);
    note("GetRecordSize", size);
    std::vector<uint8_t> record(size_t(std::max(size, 0)));
    note("GetRecord", KdbGetRecord(c, record.data(), int32_t(record.size())),
         [&] { return bytes(record.data(), record.size()); });
    // Writes back the very bytes GetRecord delivered, so the record's contents stay as they were
    // for the calls below.
    note("PutRecord", KdbPutRecord(c, record.data(), int32_t(record.size())));
    note("GetFieldCount", KdbGetFieldCount(c));
    TKdbFieldSpec field;
    note("GetFieldDef", KdbGetFieldDef(c, 2, &field), [&] { return bytes(field.Bytes.data(), field.Bytes.size()); });
    note("GetFieldType", KdbGetFieldType(c, 3));
    note("GetFieldNo", KdbGetFieldNo(c, "Name"));
    note("GetTableLevel", KdbGetTableLevel(c));
    note("CanModify", KdbCanModify(c));
    note("IsSequenced", KdbIsSequenced(c));
    note("GetRecordId", KdbGetRecordId(c));
    note("GetTableNames", KdbGetTableNames(s, text, 100), textOut);
    note("GetTableName", KdbGetTableName(r, text, 100, 0), textOut);
    TKdbTableSpec info;
    note("GetTableInfo", KdbGetTableInfo(r, &info), [&] { return bytes(info.Bytes.data(), info.Bytes.size()); });
    note("GetTableRecordCount", KdbGetTableRecordCount(r));
    note("GetIndexNames", KdbGetIndexNames(r, text, 100), textOut);
    note("GetIndexDefinition", KdbGetIndexDefinition(r, "NameIdx", text, 100, 1, 0), textOut);
    TKdbIndexInfo index;
    note("GetIndexInfo", KdbGetIndexInfo(r, "NameIdx", &index),
         [&] { return bytes(index.Bytes.data(), index.Bytes.size()); });
    // From here on First and the key text follow the names, no longer the order of insertion.
    note("SetIndex", KdbSetIndex(c, "NameIdx", 0));
    note("First", KdbFirst(c));
    note("GetCurrentIndex", KdbGetCurrentIndex(c));
    note("GetCurrentIndexName", KdbGetCurrentIndexName(c, text, 100), textOut);
    note("GetKeyText", KdbGetKeyText(c, text, 100), textOut);
    note("CompareRecords", KdbCompareRecords(c, "NameIdx", 1, 2));
    note("ToggleMark", KdbToggleMark(c));
    const int32_t one = 3;
    note("MarkRecords", KdbMarkRecords(c, &one, 1));
    note("GetMarkCount", KdbGetMarkCount(c));
    note("IsMarked", KdbIsMarked(c, 3));
    note("NextMarked", KdbNextMarked(c, 1, 1));
    note("ClearMarks", KdbClearMarks(c));
    note("FindByCondition", KdbFindByCondition(c, u"Name = 'Schulz'", 0, nullptr));
    uint8_t flag = 0;
    note("LocateKey", KdbLocateKey(c, "NameIdx", u"Meier", &flag), [&] { return std::to_string(flag); });
    // Meier, Schulz and Zander satisfy the condition, Albers does not.
    note("SetFilter", KdbSetFilter(c, u"Name > 'M'", 0));
    note("GetRecordCount", KdbGetRecordCount(c));
    note("SetFilter", KdbSetFilter(c, u"", 0));
    note("Edit", KdbEdit(c));
    // Long enough that reading it back remotely takes two chunks, 4096 and 1904 bytes. The write
    // has to stand between Edit and PostEdit.
    const std::string memo(6000, 'n');
    note("WriteBlob", KdbWriteBlob(c, 3, reinterpret_cast<const uint8_t*>(memo.data()), int32_t(memo.size())));
    note("PostEdit", KdbPostEdit(c));
    uint16_t typeWord = 0;
    note("OpenBlob", KdbOpenBlob(c, 3, -1, &typeWord), [&] { return std::to_string(typeWord); });
    std::string read(6000, '\0');
    note("ReadBlob", KdbReadBlob(c, reinterpret_cast<uint8_t*>(read.data()), 6000), [&] { return read; });
    std::vector<uint8_t> code(256);
    const TKdbResult compiled = KdbCompileCondition(s, {c}, 0, code.data(), u"{Name} = 'Meier'", 256);
    // Compares the first 4 + code[0] bytes and leaves the rest of the buffer out. The expression
    // compiled next reuses the buffer, and its result alone is traced.
    note("CompileCondition", compiled, [&] { return bytes(code.data(), 4 + size_t(code[0])); });
    note("CompileExpression", KdbCompileExpression(s, 0, {c}, code.data(), u"{Name}", 256));
    note("GetFulltextIndexCount", KdbGetFulltextIndexCount(r));
    note("GetCheckCount", KdbGetCheckCount(r));
    note("GetForeignKeyCount", KdbGetForeignKeyCount(r));
    // The fill gives both runs the same known bytes, so the four compared ones show what the call
    // wrote and what it left alone.
    std::memset(text, 'z', sizeof text);
    note("GetLinkedTableNames", KdbGetLinkedTableNames(r, text, 100), [&] { return bytes(text, 4); });
    note("GetErrorText", KdbGetErrorText(-17, text, 100), textOut);
    // No field has this name. The failing lookup comes before GetLastError so that number and text
    // of an error can be compared too.
    note("GetFieldNo", KdbGetFieldNo(c, "Fehlt"));
    int16_t error = 0;
    note("GetLastError", KdbGetLastError(s, &error, text, 200),
         [&] { return std::to_string(error) + " " + textOut(); });
    note("Delete", KdbDelete(c));
    note("GetRecordCount", KdbGetRecordCount(c));
    note("EmptyTable", KdbEmptyTable(c));
    note("CloseStatement", KdbCloseStatement(0));
    // Closing runs from the inside out, cursor, table, database, session, because each handle
    // depends on the one closed after it.
    note("CloseCursor", KdbCloseCursor(c));
    note("CloseTable", KdbCloseTable(r));
    note("CloseDatabase", KdbCloseDatabase(s));
    note("CloseSession", KdbCloseSession(s));
    return trace;
  }
};

TEST_F(KdbRemoteSameCallsTest, LocalAndRemoteAnswerAlike) {
  StartServer();
  const std::vector<std::string> local = Run(Folder("lokal"), Folder("lokal"), Folder("lokal"));
  const std::vector<std::string> remote = Run("ferne@srv", "ferne", Folder("ferne"));
  // Must be fatal: the loop indexes both traces by the length of the first.
  ASSERT_EQ(local.size(), remote.size());
  for (size_t i = 0; i < local.size(); ++i) EXPECT_EQ(local[i], remote[i]) << "call " << i;
}

}  // namespace
