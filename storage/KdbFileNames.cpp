/*
 * Builds and reads the names of a table's companion files, with the table level choosing between
 * two naming schemes. No state is kept, so each result depends on the arguments alone. Functions
 * that make a name throw on input they cannot use, while those that classify a name answer with a
 * "none" value. Both sides must agree on every form, because an index's kind and number are read
 * back from its name alone.
 */
#include "storage/KdbFileNames.h"

#include <algorithm>

#include "foundation/KdbError.h"
#include "foundation/Paths.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// From this level index names have no extension.
constexpr int16_t KdbNamedIndexLevel = 4;

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// std::all_of is true for an empty range, so without the first test "sys_In" would pass as a
// numbered name.
bool AllDigits(std::string_view S) { return !S.empty() && std::all_of(S.begin(), S.end(), IsDigit); }

bool StartsWithText(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

// ".in" + a digit 1 to 9: the digit; else 0.
int32_t NumberedExtension(std::string_view Ext) {
  // Exactly four characters: ".in3" gives 3, while ".in10" is too long and ".inr" has no digit, so
  // both give 0.
  if (Ext.size() != 4 || !StartsWithText(Ext, ".in") || Ext[3] < '1' || Ext[3] > '9') return 0;
  return Ext[3] - '0';
}

void CheckPlainName(std::string_view Name) {
  if (!IsPlainFileName(Name)) RaiseKdbEngineError(KdbErrorIllegalFileName, AnsiToWide(Name));
}

}  // namespace

// One more digit would make a name that TempIndexNumberOf rejects by its length.
int32_t MaxTempIndexNumber(int16_t Level) { return Level >= KdbNamedIndexLevel ? 999 : 99; }

bool IsPlainFileName(std::string_view Name) {
  // The length 3 is spelled out because the set contains a zero character, at which a plain
  // literal would end.
  return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string IndexNameExtension(std::string_view Name) {
  // Only the part after the last delimiter is searched, so the point in "a.b/c" does not count as
  // an extension.
  const size_t slash = Name.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? Name : Name.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : std::string(file.substr(dot));
}

std::string RelationTableFileName(std::string_view ColumnName, int16_t Level) {
  CheckPlainName(ColumnName);
  return std::string(Level < 2 ? ColumnName.substr(0, 8) : ColumnName) + ".rel";
}

std::string IndexFileNameOf(std::string_view Directory, std::string_view TableName, std::string_view Name,
                            int16_t Level) {
  // Only Name is checked. Directory and TableName go in as given, and no delimiter is added
  // between them.
  CheckPlainName(Name);
  std::string result(Directory);
  if (Level >= KdbNamedIndexLevel) return result.append(TableName).append("!").append(Name).append(".ind");
  result.append(Name);
  if (IndexNameExtension(Name).empty()) result.append(".ind");
  return result;
}

std::string SystemIndexNameOf(int32_t Ref, std::string_view TableFileName, int16_t Level) {
  const bool numbered = Ref >= 1 && Ref <= 9;
  if (Level >= KdbNamedIndexLevel) {
    if (numbered) return "sys_In" + IntToStr(Ref);
    if (Ref == KdbSysInrRef) return "sys_Inr";
    if (Ref == KdbSysIdRef) return "sys_Id";
    if (Ref == KdbSysPrimaryRef) return "sys_Primary";
  } else {
    const std::string base = ExtractShortFileBase(TableFileName).substr(0, Level < 2 ? 8 : 40);
    if (numbered) return base + ".in" + IntToStr(Ref);
    if (Ref == KdbSysInrRef) return base + ".inr";
    if (Ref == KdbSysIdRef) return base + ".id";
  }
  // Reached for numbers such as 0 or 10 and, below level 4, for KdbSysPrimaryRef.
  throw EcvPreconditionFailed(Format("%d names no system index at table level %d", {Ref, int32_t(Level)}));
}

int32_t SystemIndexNoOf(std::string_view Name, int16_t Level) {
  if (Level >= KdbNamedIndexLevel) {
    if (SameText(Name, "sys_Inr")) return KdbSysInrRef;
    if (SameText(Name, "sys_Id")) return KdbSysIdRef;
    if (SameText(Name, "sys_Primary")) return KdbSysPrimaryRef;
    if (Name.size() == 7 && StartsWithText(Name, "sys_In") && Name[6] >= '1' && Name[6] <= '9') return Name[6] - '0';
    return KdbNoSystemIndex;
  }
  // Below level 4 the extension alone decides; the base is not compared with any table name.
  const std::string ext = IndexNameExtension(Name);
  if (SameText(ext, ".inr")) return KdbSysInrRef;
  if (SameText(ext, ".id")) return KdbSysIdRef;
  const int32_t n = NumberedExtension(ext);
  return n > 0 ? n : KdbNoSystemIndex;
}

int32_t IndexKindOf(std::string_view Name, int16_t Level) {
  if (!IsPlainFileName(Name)) return KdbNoIndexKind;
  const std::string ext = IndexNameExtension(Name);
  if (Level >= KdbNamedIndexLevel) {
    if (!ext.empty()) return KdbNoIndexKind;
    if (StartsWithText(Name, "sys_")) {
      const std::string_view rest = Name.substr(4);
      if (SameText(rest, "Id") || SameText(rest, "Inr")) return KdbSystemIndexKind;
      // substr throws when its start lies past the end, so the start is capped for short rests
      // such as that of "sys_".
      const std::string_view digits = rest.substr(std::min<size_t>(2, rest.size()));
      // Any count of digits will do if one is not zero: "sys_In10" is a system index here,
      // although SystemIndexNoOf has no number for it.
      const bool numbered = StartsWithText(rest, "In") && AllDigits(digits) &&
                            digits.find_first_not_of('0') != std::string_view::npos;
      return numbered ? KdbSystemIndexKind : KdbOtherSysIndexKind;
    }
    // Unlike "sys_", this prefix is case-sensitive, so "TMP007" is a user index.
    return Name.starts_with("tmp") ? KdbTempIndexKind : KdbUserIndexKind;
  }
  // ".$$i" has to be recognised before the next test, which would take it for a temporary index.
  if (ext.empty() || SameText(ext, ".ind") || SameText(ext, ".$$i")) return KdbUserIndexKind;
  if (ext.size() == 4 && ext[1] == '$') return KdbTempIndexKind;
  if (SameText(ext, ".inr") || SameText(ext, ".id") || NumberedExtension(ext) > 0) return KdbSystemIndexKind;
  return KdbNoIndexKind;
}

std::string TempIndexNameOf(int32_t N, std::string_view RelationName, int16_t Level) {
  CheckPrecondition(N >= 1 && N <= MaxTempIndexNumber(Level), "A temporary index number is out of range");
  if (Level >= KdbNamedIndexLevel) return Format("tmp%.3d", {N});
  return Format("%s.$%.2d", {std::string(RelationName), N});
}

int32_t TempIndexNumberOf(std::string_view Name, int16_t Level) {
  std::string_view digits;
  if (Level >= KdbNamedIndexLevel) {
    if (Name.size() != 6 || !Name.starts_with("tmp")) return 0;
    digits = Name.substr(3);
  } else {
    const std::string ext = IndexNameExtension(Name);
    if (ext.size() != 4 || ext[1] != '$') return 0;
    // The view points into Name, not into ext, because ext is gone when digits is used below.
    digits = std::string_view(Name).substr(Name.size() - 2);
  }
  // The digit test keeps text such as "x1" away from StrToInt.
  return AllDigits(digits) ? StrToInt(digits) : 0;
}
