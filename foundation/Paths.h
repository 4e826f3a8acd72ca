// File names as text.
//
// "/" is the operating system's delimiter; a backslash is accepted as one
// too, since names stored in the system's files keep their backslashes (only
// the operating-system layer converts).  There are no drive letters.  A
// delimiter that these routines add is "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The file name without folder and extension.
std::string ExtractFileNameNoExt(std::string_view Path);
// True when Path starts with a delimiter.
bool IsAbsolutePath(std::string_view Path);
// FileName resolved against the folder BaseDir.  An empty FileName gives
// BaseDir with a trailing delimiter; an absolute FileName stays.  Otherwise
// a leading "./" is dropped and each leading "../" climbs one folder of
// BaseDir (never above the root): ("/data/sub", "../x.dat") gives
// "/data/x.dat".
std::string ExpandRelativePath(std::string_view BaseDir, std::string_view FileName);

// The name without folder and extension.
std::string ExtractShortFileBase(std::string_view Name);
// Dir with its trailing delimiter (empty when Name has no folder), Ext from
// the last "." of the file name with its point (at most 16 characters), Base
// the rest.
void SplitShortFileName(std::string_view Name, std::string& Dir, std::string& Base, std::string& Ext);
// Dir with a trailing delimiter + Name without folder and extension + Ext.
// An empty Dir adds no delimiter.
std::string MakeFileName(std::string_view Dir, std::string_view Name, std::string_view Ext);
// Dir with a trailing delimiter + Name + Ext.  An empty Dir adds no delimiter.
std::string JoinFileName(std::string_view Dir, std::string_view Name, std::string_view Ext);
// By extension, ignoring case: 1 ".BMP" or ".DIB", 2 ".PCX", 3 ".WAV",
// 4 ".WMF" or ".EMF", 5 ".GIF", 6 ".JPG" or ".JPEG", 0 any other.
uint8_t GetMediaFileType(std::string_view Name);
