/*
 * Turns the text of an expression into a variant in two steps: the text is compiled into a code
 * buffer, then that code is evaluated into a byte buffer, and the column type the evaluation
 * returns decides how the bytes are read. The class of the object matters only for compiling;
 * evaluation takes the object handle itself. In the second step the expression text serves only to
 * name the expression in errors.
 */
#include "programs/host/scripting/KdbEvaluateToVariant.h"

#include <array>

#include "access/KdbDataSetErrors.h"
#include "access/KdbStatementCalls.h"
#include "engine/KdbCursor.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbDateTime.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "storage/KdbFieldCodec.h"

using namespace KdbDataSet;

namespace {

constexpr int32_t CodeBufferSize = 512;
constexpr int32_t ValueBufferSize = 8192;

}  // namespace

int16_t KdbClassOfObject(int16_t Session, int16_t ObjectHandle, const std::u16string& Expression) {
  if (ObjectHandle <= 0) return 0;
  const TKdbResult classId = KdbResolveObjectHandle(Session, ObjectHandle);
  // A negative result is an error code, so it must be caught before the cast to 16 bits, which
  // would pass it on as a class id.
  if (classId < 0) RaiseExpressionError(Session, Expression, classId);
  return static_cast<int16_t>(classId);
}

// A reader that returns false gives Null, whatever the type. Types without a case of their own are
// read as wide text.
TVariant KdbEvaluatedValue(int32_t Type, const uint8_t* Buffer, int32_t Size, bool HasNullByte) {
  const TKdbConstBytes bytes(Buffer, static_cast<size_t>(Size));
  TKdbFieldPlace place;
  place.Offset = 0;
  place.Size = Size;
  place.HasNullByte = HasNullByte;
  switch (Type) {
    case ctHugeInt: {
      int64_t value = 0;
      return FieldGetHugeInt(bytes, place, value) ? TVariant(static_cast<long long>(value)) : TVariant::Null();
    }
    case ctFloat: {
      double value = 0;
      return FieldGetFloat(bytes, place, value) ? TVariant(value) : TVariant::Null();
    }
    case ctDate: {
      int32_t date = 0;
      // A date of 0 counts as no date and gives Null too.
      if (!FieldGetLongInt(bytes, place, date) || date == 0) return TVariant::Null();
      return TVariant::FromDateTime(KdbTimeStampToDateTime(MakeKdbTimeStamp(date, 0)));
    }
    case ctTime: {
      TKdbTicks ticks = 0;
      if (!FieldGetTime(bytes, place, ticks)) return TVariant::Null();
      // A time becomes a fraction of a day: half of KdbTicksPerDay gives 0.5, which is noon.
      return TVariant::FromDateTime(static_cast<double>(ticks) / static_cast<double>(KdbTicksPerDay));
    }
    case ctTimeStamp: {
      TKdbTimeStamp stamp;
      if (!FieldGetTimeStamp(bytes, place, stamp)) return TVariant::Null();
      return TVariant::FromDateTime(KdbTimeStampToDateTime(stamp));
    }
    default: {
      std::u16string text;
      return FieldGetWideString(bytes, place, text) ? TVariant(std::move(text)) : TVariant::Null();
    }
  }
}

std::vector<uint8_t> CompileToCode(int16_t Session, const TKdbTableHdlList& Cursors, int16_t ObjectHandle,
                                   const std::u16string& Expression) {
  const int16_t classId = KdbClassOfObject(Session, ObjectHandle, Expression);
  // The vector keeps its full 513 bytes however short the code is, so its size says nothing about
  // the length of the code.
  std::vector<uint8_t> code(CodeBufferSize + 1);
  const TKdbResult result =
      KdbCompileExpression(Session, classId, Cursors, code.data(), Expression.c_str(), CodeBufferSize);
  // A text that does not compile gives its error position; one that
  // compiles into parts the check refuses ("1 +") gives -7.  Both are faults
  // of the text itself.
  if (result > 0 || result == KdbCursorBadAssignments) {
    // The error position is not passed on: a result of 5 and a refused "1 +" raise the same code.
    RaiseEngineErrorFmt(Session, "Ausdruck \"%s\" auswerten", {Expression}, KdbCursorBadAssignments);
  }
  if (result < 0) RaiseExpressionError(Session, Expression, result);
  return code;
}

void EvaluateCodeToVariant(int16_t Session, const TKdbTableHdlList& Cursors, int16_t ObjectHandle,
                           const std::vector<uint8_t>& Code, TVariant& Value, const std::u16string& Expression) {
  if (Code.size() <= 4) RaiseExpressionError(Session, Expression, KdbCursorBadAssignments);
  std::array<uint8_t, ValueBufferSize> value{};
  int32_t size = ValueBufferSize;
  uint8_t nullByte = 0;
  const TKdbResult result =
      KdbEvaluateToBuffer(Session, ObjectHandle, Cursors, Code.data(), value.data(), &size, &nullByte);
  // From here on the result is not negative and is the column type of the value.
  if (result < 0) RaiseExpressionError(Session, Expression, result);
  // A size outside 0 to 8192 is replaced by the whole buffer, so the readers never go past its
  // end.
  if (size < 0 || size > ValueBufferSize) size = ValueBufferSize;
  Value = KdbEvaluatedValue(result, value.data(), size, nullByte != 0);
}

void EvaluateToVariant(int16_t Session, const TKdbTableHdlList& Cursors, int16_t ObjectHandle, TVariant& Value,
                       const std::u16string& Expression) {
  EvaluateCodeToVariant(Session, Cursors, ObjectHandle, CompileToCode(Session, Cursors, ObjectHandle, Expression),
                        Value, Expression);
}
