// The table calls of the flat engine interface: creating, opening, finding,
// describing, restructuring and dropping tables, and the links between the
// open tables of a session.
//
// Calls that name a table by text take a session handle (invalid: -105);
// calls on an open table take a relation handle (invalid: -17 unless the
// call says otherwise).  A remote handle goes to its TKdbRemoteSession with
// the arguments unchanged.  Text results follow the frame's buffer rule: at
// most MaxLen characters and a zero, nothing for a negative MaxLen.
#pragma once

#include <cstdint>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"

// ---------------------------------------------------------------------------
// Calls on a session

// Creates the table of Table (name, level, language driver, encryption,
// capacity) with the first FieldCount fields (Direct and HLine skipped), the
// keys, checks and foreign keys, then opens it once with every right so that
// it enters the catalogue.  0, or -14 with the engine message kept (also
// when the files exist but the catalogue refused the table).
TKdbResult KdbCreateTable(TKdbSessionHandle Session, const TKdbTableSpec* Table, const char16_t* Password,
                          int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t KeyCount,
                          const TKdbKeySpecList& Keys, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                          int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys);
// Opens the table Name (entering it into the catalogue): its relation
// handle; -2 with 254 tables open, -12 for a wrong password, -1 for another
// failure, -102 for an exception (recorded as message 123).  Option is not
// used locally; Tolerant opens despite a missing memo or blob file.
TKdbResult KdbOpenTable(TKdbSessionHandle Session, const char16_t* Name, const char16_t* Password, uint16_t Flags,
                        uint8_t Option, uint8_t Tolerant);
// The relation handle of the open table Name; 0 when none.
TKdbResult KdbFindTable(TKdbSessionHandle Session, const char16_t* Name);
// 1 when the data file of Name exists in the database, else 0.
TKdbResult KdbTableExists(TKdbSessionHandle Session, const char* Name);
// 0; -12 for a wrong password, -51 for another failure.
TKdbResult KdbDropTable(TKdbSessionHandle Session, const char16_t* Name, const char16_t* Password);
// 0; -100 on failure.
TKdbResult KdbRenameTable(TKdbSessionHandle Session, const char16_t* Table, const char16_t* NewName,
                          const char16_t* Password);
// The database's table names separated by ";" (names with blanks in double
// quotes), written only when MaxLen is above 0: the length of the whole
// text.
TKdbResult KdbGetTableNames(TKdbSessionHandle Session, char* Buffer, int32_t MaxLen);

// ---------------------------------------------------------------------------
// Calls on a relation

// Closes the relation and its relation tables; 0 or -51.
TKdbResult KdbCloseTable(TKdbRelationHandle Relation);
// Which non-zero: the file name; 0: the table name.  0.
TKdbResult KdbGetTableName(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLen, uint8_t Which);
// FileName resolved in the relation's database.  0.
TKdbResult KdbExpandTableFileName(TKdbRelationHandle Relation, const char* FileName, char* Buffer, int16_t MaxLen);
// File name, level, driver, encryption and capacity of a stored table; 0,
// -17 for another relation.
TKdbResult KdbGetTableInfo(TKdbRelationHandle Relation, TKdbTableSpec* Table);
// Counts, sizes in KB and the two state flags.  0.
TKdbResult KdbGetTableStatistics(TKdbRelationHandle Relation, TKdbTableStatistics* Statistics);
// The record count, 0 when unknown; -101 for an invalid handle.
TKdbResult KdbGetTableRecordCount(TKdbRelationHandle Relation);
TKdbResult KdbGetCheckCount(TKdbRelationHandle Relation);
// Check N (from 0); -16 outside.
TKdbResult KdbGetCheck(TKdbRelationHandle Relation, int16_t N, TKdbCheckSpec* Check);
TKdbResult KdbGetForeignKeyCount(TKdbRelationHandle Relation);
// Foreign key N (from 1); -10 outside.
TKdbResult KdbGetForeignKey(TKdbRelationHandle Relation, int16_t N, TKdbIntegrityRuleSpec* Key);
// Restructures the table (records kept); a check's column names change
// between braces and brackets, outside quoted texts, when the level
// crosses 5.  0, or -21 (engine message 117 for constraints below level 4).
TKdbResult KdbAlterTable(TKdbRelationHandle Relation, const TKdbTableSpec* Table, const char16_t* Password,
                         int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t KeyCount,
                         const TKdbKeySpecList& Keys, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                         int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys,
                         TKdbProgressCallback Progress);
// The next RecordId becomes the highest one + 1.  0; -17 for a relation
// that is not a stored table, -107 for a remote one.
TKdbResult KdbRecalcAutoInc(TKdbRelationHandle Relation);
// The link to the relation's master in the link model: the master-side and
// the own-side texts, and the master's relation handle; 0 without master,
// -103 (nothing written) when a text is longer than its maximum.
TKdbResult KdbGetMasterLink(TKdbRelationHandle Relation, char* MasterBuffer, char* OwnBuffer, int16_t MasterMaxLen,
                            int16_t OwnMaxLen);
// The master link with Other made the primary table for the time of the
// call: 2 when the master is Other, 1 for another master, 0 without one;
// -1 when Other is not open in the relation's session, -105 for an invalid
// handle.
TKdbResult KdbGetLinkInfo(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* MasterBuffer,
                          char* OwnBuffer, int16_t MasterMaxLen, int16_t OwnMaxLen);
// The base names of the tables the Relation columns point to, each ended
// by a zero byte, the list ended by one more: whole names only, the closing
// zero always inside the Size bytes.  0.
TKdbResult KdbGetLinkedTableNames(TKdbRelationHandle Relation, char* Buffer, int32_t Size);
// The first Relation column whose linked table is Other; empty when none.
// 0; -17 when Other is not open in the relation's session.
TKdbResult KdbGetRelationFieldNames(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* Buffer,
                                    int16_t MaxLen);
