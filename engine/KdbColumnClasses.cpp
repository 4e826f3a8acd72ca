/*
 * Maps column type codes to their classes in one switch: ctBoolean and ctLink both give
 * KdbClassInteger, ctGuid and ctMemo both KdbClassText, and a code without a case gives
 * KdbClassNone, which is -1.
 */
#include "engine/KdbColumnClasses.h"

#include "foundation/EasyTypes.h"

int32_t KdbColumnTypeClass(int32_t Type) {
  switch (Type) {
    case ctRelation:
    case ctHLine:
      return KdbClassRelation;
    case ctSmallInt:
    case ctByte:
    case ctBoolean:
    case ctEnum:
    case ctRecordId:
    case ctLink:
    case ctDirect:
    case ctLongInt:
    case ctHugeInt:
      return KdbClassInteger;
    case ctFloat:
      return KdbClassFloat;
    case ctChar:
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
    case ctGuid:
      return KdbClassText;
    case ctTime:
      return KdbClassTime;
    case ctDate:
      return KdbClassDate;
    case ctTimeStamp:
      return KdbClassTimeStamp;
    case ctBlob:
      return KdbClassBlob;
    default:
      return KdbClassNone;
  }
}
