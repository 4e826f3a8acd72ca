// The naming rules of a table's companion files: the link table of a
// Relation column, index files, temporary and system indexes.  Tables up to
// level 3 keep each index in a file of its own name with an extension that
// tells its kind ("Kunden.ind", "Kunden.$07", "Kunden.inr"); from level 4
// index names carry no extension and every index file is named after its
// table ("Kunden!Name.ind"), the kind told by a prefix ("tmp007",
// "sys_Inr").
//
// Names that reach a file name here come from callers and from the index
// list of a data file; one that holds a folder delimiter, is "." or ".." or
// is empty would name a file outside the table's folder and is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Index kinds (GetIndexKind); 0 is a name that is no index name.
constexpr int32_t KdbNoIndexKind = 0;
constexpr int32_t KdbUserIndexKind = 1;
constexpr int32_t KdbTempIndexKind = 2;
constexpr int32_t KdbSystemIndexKind = 3;
constexpr int32_t KdbOtherSysIndexKind = 4;

// References of the system indexes; 1 to 9 are the numbered ones.
constexpr int32_t KdbSysInrRef = -1;
constexpr int32_t KdbSysIdRef = -2;
constexpr int32_t KdbSysPrimaryRef = -3;
constexpr int32_t KdbNoSystemIndex = -9999;

// The highest temporary index number a name can hold: three digits from
// level 4, two below.
int32_t MaxTempIndexNumber(int16_t Level);

// True when Name can stand as one file name inside a folder: not empty,
// not "." or "..", no "/", "\" or zero character.
bool IsPlainFileName(std::string_view Name);

// The extension of the file name in Name with its point; empty when none.
std::string IndexNameExtension(std::string_view Name);

// The link table file of a Relation column: the column name (its first 8
// characters below level 2) + ".rel".  EKdbEngine KdbErrorIllegalFileName for
// a name that is not a plain file name.
std::string RelationTableFileName(std::string_view ColumnName, int16_t Level);

// Directory (with its delimiter, or empty) + TableName + "!" + Name + ".ind"
// from level 4; below it Directory + Name, ".ind" appended when Name has no
// extension.  EKdbEngine KdbErrorIllegalFileName for a Name that is not a
// plain file name.
std::string IndexFileNameOf(std::string_view Directory, std::string_view TableName, std::string_view Name,
                            int16_t Level);

// From level 4 "sys_In" + n for Ref 1 to 9, "sys_Inr", "sys_Id",
// "sys_Primary" for -1, -2, -3.  Below it the base of TableFileName (no
// folder, no extension; at most 40 characters, 8 below level 2) + ".in" +
// n, ".inr" or ".id"; these levels have no primary key index.  Any other
// Ref is EcvPreconditionFailed.
std::string SystemIndexNameOf(int32_t Ref, std::string_view TableFileName, int16_t Level);

// -1, -2, -3 or 1 to 9 for a system index name of Level (ignoring case),
// else KdbNoSystemIndex.
int32_t SystemIndexNoOf(std::string_view Name, int16_t Level);

// The kind of an index name at Level (KdbNoIndexKind to
// KdbOtherSysIndexKind).  Names that are not plain file names are
// KdbNoIndexKind.
int32_t IndexKindOf(std::string_view Name, int16_t Level);

// "tmp" + N with three digits from level 4; RelationName + ".$" + N with
// two digits below.  N outside 1 to MaxTempIndexNumber(Level) is
// EcvPreconditionFailed.
std::string TempIndexNameOf(int32_t N, std::string_view RelationName, int16_t Level);

// The number of a temporary index name of Level; 0 for a name that is not
// one.
int32_t TempIndexNumberOf(std::string_view Name, int16_t Level);
