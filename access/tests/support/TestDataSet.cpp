/*
 * Opens the table through engine calls: the database component supplies session and open mode, the
 * relation is opened first, then a cursor on it, which takes the index.
 */
#include "access/tests/support/TestDataSet.h"

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "platform/classlib/CodePages.h"

using namespace KdbDataSet;

TTestDataSet::~TTestDataSet() {
  Destroying();
  try {
    // Closing here still reaches this class's InternalClose, which a base destructor could not; an
    // exception leaving a destructor would end the program.
    Close();
  } catch (...) {
  }
}

void TTestDataSet::OpenEngineCursor() {
  TKdbDatabase* Database = GetDatabase();
  const uint16_t Mode = Database->TableOpenMode(false, Access, TKdbFlushMode::tfmDefault);
  const TKdbResult Relation = Database->OpenTableWithLinks(Utf8ToWide(TableName), Password, 0, Mode);
  CheckEngineResultFmt(Relation, Database->SessionHandle(), "Opening table \"%s\"", {TableName});
  FRelation = TKdbRelationHandle(Relation);
  const TKdbResult Cursor = KdbOpenCursor(FRelation, "TestDataSet");
  CheckEngineResultFmt(Cursor, Database->SessionHandle(), "Opening table \"%s\"", {TableName});
  FCursor = TKdbCursorHandle(Cursor);
  if (!IndexName.empty())
    CheckEngineResultFmt(KdbSetIndex(FCursor, IndexName.c_str(), 0), Database->SessionHandle(), "Index \"%s\"",
                         {IndexName});
}

void TTestDataSet::GetCurrentIndexName(std::string& Name) {
  if (IndexName.empty())
    TKdbDataSet::GetCurrentIndexName(Name);
  else
    Name = IndexName;
}

void TTestDataSet::InternalClose() {
  TKdbDataSet::InternalClose();
  // Cleared only after the base class has closed, so a closed dataset keeps no old handle.
  FRelation = 0;
}
