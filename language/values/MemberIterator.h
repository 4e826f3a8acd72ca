// The callable vocabulary of KestrelPL with a signature and a description
// for each entry, for the help and completion lists of the editors.  An
// iterator made for one class walks that class's members; one made for
// class 0 walks the procedures of the loaded program, then the
// built-in names, then the members of every global-function class (name
// beginning with ":").  Each class member is shown twice, under its alias
// and under its name.  Texts are Windows-1252.
#pragma once

#include <cstdint>
#include <string>

class TKdbVariables;

class TKdbMemberIterator {
public:
  // For ClassId (0: everything) with the program variables whose loaded
  // program's procedures come first (none when Variables is null).
  TKdbMemberIterator(TKdbVariables* Variables, uint16_t ClassId);

  // Moves to the next entry and fills Name, Signature and Description;
  // false when there is none.
  bool NextMember();

  const std::string& Name() const { return FName; }
  const std::string& Signature() const { return FSignature; }
  const std::string& Description() const { return FDescription; }

private:
  // The current source: the program's procedures, the built-ins, a class,
  // or the end.
  static constexpr int32_t SourceProcedures = -1;
  static constexpr int32_t SourceBuiltins = 0;
  static constexpr int32_t SourceEnd = 231;

  bool ShowProcedure();
  bool ShowClassMember();
  // The next global-function class after ClassId (from 1000); SourceEnd
  // after the last.
  static int32_t NextFunctionClass(int32_t ClassId);

  TKdbVariables* FVariables;
  uint16_t FClassId;
  int32_t FSource;
  int32_t FCounter = 0;
  std::string FName;
  std::string FSignature;
  std::string FDescription;
};
