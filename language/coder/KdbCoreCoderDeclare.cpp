// Declarations "name = value": the value is compiled, evaluated once as a
// checking pass for its type, and the variable made with that type.
#include "foundation/KdbErrorCodes.h"
#include "language/coder/CoderChars.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// The value of a code that is one literal; false for any other code.
bool LiteralValue(const TKdbCode& Code, TKdbVariant& Value) {
  if (Code.empty()) return false;
  // Positions in a code count from 1. ReadCodeInteger starts at the opcode itself, while the real
  // and string branches step past it first.
  int32_t pos = 1;
  switch (uint8_t(Code[0])) {
    case ocByte: case ocWord: case ocInt64: {
      int64_t n = 0;
      if (ReadCodeInteger(Code, pos, n) != 0) return false;
      KdbVarSetInt(Value, false, n);
      break;
    }
    case ocReal: {
      double x = 0;
      ++pos;
      if (ReadCodeReal(Code, pos, x) != 0) return false;
      KdbVarSetReal(Value, false, x);
      break;
    }
    case ocString: {
      std::u16string text;
      ++pos;
      if (ReadCodeWideString(Code, pos, text) != 0) return false;
      KdbVarSetString(Value, text, false);
      break;
    }
    default:
      return false;
  }
  // True only if the literal fills the whole code. For 44 05 2F 44 02 reading stops at position 3
  // instead of 6, so the answer is false although Value already holds 5.
  return pos == int32_t(Code.size()) + 1;
}

}  // namespace

// Only fills Rec and declares nothing. Errors of form and compilation go to CompileError, those of
// the checking pass to EvalError.
void TKdbCoreCoder::ParseVarDeclaration(int16_t TableNo, const std::u16string& Text, TSourceVarRec& Rec) {
  Rec = TSourceVarRec();
  TKdbVariables* variables = Variables();
  int32_t pos = 1;
  const int32_t end = int32_t(Text.size()) + 1;
  while (pos < end && IsCoderBlank(Text[pos - 1])) ++pos;
  const int32_t nameStart = pos;
  while (pos < end && IsCoderNamePart(Text[pos - 1])) ++pos;
  Rec.Name = WideToAnsi(Text.substr(nameStart - 1, pos - nameStart));
  while (pos < end && IsCoderBlank(Text[pos - 1])) ++pos;
  Rec.Position = pos;
  // pos is captured by reference, so the error is placed where reading has got to at the time of
  // the call.
  auto refuse = [&](int32_t Error) {
    Rec.CompileError = int16_t(Error);
    FServices.SetErrorAt(Error, Rec.Name, false, WideToAnsi(Text), pos);
  };
  if (!variables) return refuse(KdbErrorNotSupported);
  // An existing variable of that name is looked up only while no module is current. The limit
  // below then applies just to names that need a new slot.
  if (variables->CurrentModule() == 0) Rec.ExistingNo = uint16_t(variables->FindVariable(Rec.Name));
  if (Rec.ExistingNo == 0 && variables->GetLastVariableNo() >= KdbMaxProgramVariables)
    return refuse(KdbErrorTooManyVariables);
  if (pos >= end || Text[pos - 1] != u'=') return refuse(KdbErrorEqualsMissing);
  ++pos;
  Rec.Position = pos;
  const std::u16string valueText = Text.substr(pos - 1);
  const TKdbResult compiled = CompileCondition(0, TableNo, valueText, Rec.TableSet, Rec.Code);
  if (compiled < 0) {
    Rec.CompileError = int16_t(-compiled);
    // Position counts within the value text, which starts at Rec.Position. In "u = %" that start
    // is 4, so a stop at 2 becomes 4 + 2 - 1 = 5, the percent sign.
    Rec.Position += Position - 1;
    return;
  }
  // The value's type from one checking pass; a plain literal needs none.
  TKdbResult evaluated = 0;
  if (!LiteralValue(Rec.Code, Rec.Value)) {
    if (!FCompileTime) return refuse(KdbErrorNotSupported);
    evaluated = FCompileTime->EvaluateAtCompileTime(0, Rec.Code, Rec.Value);
  }
  if (evaluated < 0) {
    Rec.EvalError = int16_t(-evaluated);
    FServices.SetErrorAt(Rec.EvalError, WideToAnsi(ErrorText), false, WideToAnsi(Text), Rec.Position);
    return;
  }
  // A value that is empty or null has no type to pass on: strict mode refuses it, otherwise the
  // variable becomes an integer.
  const bool typed = Rec.Value.VType != KdbVtEmpty && Rec.Value.VType != KdbVtNull;
  if (typed) {
    Rec.LanguageType = uint16_t(Rec.Value.VType);
  } else if (StrictMode()) {
    Rec.EvalError = KdbErrorNoValue;
    FServices.SetErrorAt(KdbErrorNoValue, "", false, WideToAnsi(Text), Rec.Position);
  } else {
    Rec.LanguageType = KdbVtInteger;
  }
}

// Returns the variable's number, or 0 with Error set. A variable that ParseVarDeclaration found is
// returned as it is, without a new declaration or a change of type.
int32_t TKdbCoreCoder::DeclareVariable(int16_t TableNo, const std::u16string& Text, int32_t& Error,
                                       TKdbByteSet& OutTableSet) {
  TSourceVarRec rec;
  ParseVarDeclaration(TableNo, Text, rec);
  Error = rec.CompileError != 0 ? rec.CompileError : rec.EvalError;
  if (Error != 0) return 0;
  if (rec.ExistingNo != 0) return rec.ExistingNo;
  // Not null here, as ParseVarDeclaration refuses a missing variable table with an error.
  TKdbVariables* variables = Variables();
  int32_t number = variables->DeclareVariable(rec.Name, false, rec.LanguageType);
  if (number < 0) {
    Error = -number;
    FServices.SetErrorAt(Error, rec.Name, false, WideToAnsi(Text), 1);
    return 0;
  }
  // Within a procedure the number is exchanged for that of the local variable, and callers must
  // use this one.
  if (FCurrentProc > 0) number = variables->MakeLocalVariable(FCurrentProc, rec.Name, number);
  OutTableSet = ByteSetUnion(OutTableSet, rec.TableSet);
  return number;
}
