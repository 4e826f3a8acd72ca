// The session and database calls of the flat engine interface: creating
// and opening a session's database, its settings and configuration, its
// last error, and the link model that joins its tables.
//
// Every call takes the session handle first and gives -105 for a number
// without a session.  A remote session gets the call's operation with the
// handle and the arguments unchanged, except where a call says otherwise.
#pragma once

#include <cstdint>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"
#include "foundation/KdbServices.h"

// Bits of KdbOpenDatabase's flags.
constexpr uint16_t KdbOpenDbReadOnly = 1;
constexpr uint16_t KdbOpenDbExclusive = 2;
constexpr uint16_t KdbOpenDbSecureFlush = 4;
constexpr uint16_t KdbOpenDbNoLockFileReadOnly = 8;

// Kind 0 a folder database, 1 a single compound file (".kdbd" added to a
// location without extension).  With the low byte of WithCatalog set, the
// catalog tables are made with Encryption and Password; the database is
// left closed.  0, or -54 when nothing or no catalog could be made there.
TKdbResult KdbCreateDatabase(TKdbSessionHandle Session, int16_t Kind, const char* Location, int16_t WithCatalog,
                             int16_t Encryption, const char16_t* Password);
// Opens the database at Location with the flag bits above; UserName is not
// used locally, and CacheSize (KB) is kept in the session.  0; -58 when the
// database is missing, unusable or the password wrong; -53 for any other
// failure.
TKdbResult KdbOpenDatabase(TKdbSessionHandle Session, const char* Location, const char16_t* UserName,
                           const char16_t* Password, int32_t CacheSize, uint16_t Flags);
// 1 for a database in one compound file, else 0.
TKdbResult KdbIsSingleFileDatabase(TKdbSessionHandle Session);
// Info[0] := 1 when the database has the catalog; Info[1] := its
// encryption kind.  0.
TKdbResult KdbGetSessionInfo(TKdbSessionHandle Session, int16_t* Info);
// The engine message number of the session's last error (0 when none) and
// its formatted message.  0.
TKdbResult KdbGetLastError(TKdbSessionHandle Session, int16_t* ErrorNo, char* Buffer, int16_t MaxLen);
// The source text of the last failed compilation or evaluation; the result
// is the error's position in it.
TKdbResult KdbGetErrorSource(TKdbSessionHandle Session, char16_t* Buffer, int16_t MaxLen);
// Stores the connection number, the connection name and the two kept texts,
// makes the private folder the log folder and creates it (a folder that
// cannot be made is not a failure).  0.
TKdbResult KdbSetSessionConfig(TKdbSessionHandle Session, const TKdbSessionConfig* Config);
// The defaults: "AUTO", no private folder, a random connection number from
// 1 to 2147483646, "Undefined", an empty last text.  0.
TKdbResult KdbGetSessionConfig(TKdbSessionHandle Session, TKdbSessionConfig* Config);
// Caret sort, case-sensitive names and the locking timeout in ms.  0.
TKdbResult KdbSetSessionOptions(TKdbSessionHandle Session, uint8_t CaretSort, uint8_t CaseSensitive,
                                int32_t LockTimeout);
// Page size of new index files and block size of new blob files.  0.
TKdbResult KdbSetFileDefaults(TKdbSessionHandle Session, int32_t IndexPageSize, int32_t BlobBlockSize);
// Log level 0 (closed) to 4: 0, or -3 when the log file cannot be made.
// 0 and nothing done for a remote session.
TKdbResult KdbSetLogLevel(TKdbSessionHandle Session, int16_t Level);
// The callback asked for a missing table password.  0; nothing done for a
// remote session.
TKdbResult KdbSetPasswordCallback(TKdbSessionHandle Session, TKdbPasswordCallback Callback);
// Closes every relation no cursor or accessor uses, except the "sys_"
// tables.  0.
TKdbResult KdbCloseUnusedTables(TKdbSessionHandle Session);

// A transaction of the session: every change of its tables until the end
// is kept or taken back as one.  Start: 0, or -183 (reported) while one
// runs.  End (Commit nonzero keeps the changes): 0 (also without a
// transaction), -170 while locks are held (the transaction goes on), or
// the negated message of a failing commit or rollback.  -107 for a remote
// session.
TKdbResult KdbStartTransaction(TKdbSessionHandle Session);
TKdbResult KdbEndTransaction(TKdbSessionHandle Session, uint8_t Commit);

// --- The link model: these give -105 while the database is not open. ---
// Adds one link item "$A[keys]=$B[keys]": 0 or the model's refusal.
TKdbResult KdbAddTableLink(TKdbSessionHandle Session, const char* LinkText);
// Clears the model and adds the lines of LinkTexts (separated by character
// 13): 0, or -50 at the first line refused, the lines before it kept.
// -107 for a remote session.
TKdbResult KdbSetTableLinks(TKdbSessionHandle Session, const char16_t* LinkTexts);
// The model's items joined by character 13: the full length; at most
// MaxLen units of it are written, with the zero.
TKdbResult KdbGetTableLinks(TKdbSessionHandle Session, char16_t* Buffer, int32_t MaxLen);
// Makes the relation the model's primary table: 0, or -1 when it is not
// open in this session.
TKdbResult KdbSetPrimaryTable(TKdbSessionHandle Session, TKdbRelationHandle Relation);
