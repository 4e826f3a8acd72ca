// The header of a table data file in memory, and its reader and writer for
// levels 1 to 4: the fixed part, the column records of each level and the
// variable part that follows them (marker, check text, enum values,
// calculation texts, range checks, keys, constraints, foreign keys and the
// RecordId definition).
//
// The index name area is skipped here; the data file reads and writes it on
// its own (KdbDataFile).  Every count, length and width read is checked:
// damage raises engine error KdbErrorBadTableHeader (a Memo column of the
// wrong size KdbErrorOldTableVersion).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NamedDefs.h"
#include "storage/KdbDataFileFormat.h"

// Everything a header holds but the index names.
struct TKdbDataFileHeader {
  int16_t Level = 5;
  TKdbEncryptionMethod Method = temNone;  // stored at level 5 only
  int32_t RecordCount = 0;
  uint16_t RecordSize = 0;
  // The header's column count, columns dropped on reading included.
  int32_t StoredColumnCount = 0;
  int32_t Capacity = KdbDefaultCapacity;
  std::string LanguageDriver;
  TTableDefinition Columns;
  std::vector<TKdbRangeCheck> RangeChecks;
  std::vector<TConstraint> Constraints;
  // Keys read from the file; writers take the caller's lists instead.
  std::vector<std::unique_ptr<TKdbCandidateKeyDef>> CandidateKeys;
  std::vector<std::unique_ptr<TKdbForeignKeyDef>> ForeignKeys;
  TKdbKeyPartList IdDefinition{};
  // The next RecordId: the value stored in the header.
  int32_t NextRecordId = 0;
  // Levels 1 to 4: the marker unscrambled (upper-cased and cut when
  // written), and the check text of level 4 as stored, encrypted.
  std::string Marker;
  std::u16string CheckText;
  // Level 5: the protection password as single-byte text, unscrambled.
  std::string ProtectionPassword;
  // Where record 1 begins.
  int64_t DataStart = 0;

  bool HasRecordIdColumn() const;
};

// Reads a header of level 1 to 4 after its level word (at level 1 after the
// record count, which the caller has put into Header).  OwnTable is the
// name a Link column's "@" stands for; the file name goes into errors.
void ReadHeaderLevel1To4(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, const std::string& OwnTable);

// Writes a header of level 1 to 4 from offset 0 up to the data start, the
// index area zeroed.  Raises EKdbEngine KdbErrorBadTableHeader for
// definitions a level cannot store, EWriteError for texts too long for their
// fields.
void WriteHeaderLevel1To4(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header,
                          const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys);

// The definitions of type T in Defs, in order (none for nil).
template <class T>
std::vector<const T*> DefsOfType(const TKdbNamedDefs* Defs) {
  std::vector<const T*> r;
  if (!Defs) return r;
  for (int32_t i = 0; i < Defs->GetCount(); ++i)
    if (const T* def = dynamic_cast<const T*>(Defs->GetItem(i))) r.push_back(def);
  return r;
}

// Checks what every level requires of a header that was read: record size,
// column count and capacity in range, every column's type and width sane
// and the widths within the record size, the RecordId definition naming
// existing columns.  Raises 134 with FileName.
void ValidateHeader(const TKdbDataFileHeader& Header, const std::u16string& FileName);
