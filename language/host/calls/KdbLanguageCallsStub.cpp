// Every call answers "not built yet" until its body lands.
#include "language/host/calls/KdbLanguageCalls.h"

TKdbResult KdbCompileProgram(TKdbSessionHandle /*Session*/, const char* /*SourceFile*/, TKdbRelationHandle /*Relation*/) { return -187; }
TKdbResult KdbCompileModules(TKdbSessionHandle /*Session*/, const char* /*ModuleFiles*/, const char* /*TableNames*/,
                             const char* /*ContextClasses*/, const char* /*SearchPaths*/, const char* /*ProgramFile*/,
                             uint8_t /*DebugInfo*/) { return -187; }
TKdbResult KdbCompileText(TKdbSessionHandle /*Session*/, const char* /*Unused*/, const char* /*Text*/, uint8_t /*Job*/,
                          const char* /*SearchPaths*/) { return -187; }
TKdbResult KdbLoadProgram(TKdbSessionHandle /*Session*/, const char* /*ProgramFile*/) { return -187; }
TKdbResult KdbSetSearchPaths(TKdbSessionHandle /*Session*/, const char* /*SearchPaths*/) { return -187; }
TKdbResult KdbUseUnits(TKdbSessionHandle /*Session*/, const char* /*Units*/) { return -187; }
TKdbResult KdbFreeCompiler(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbRunProgram(TKdbCursorHandle /*Cursor*/, const char* /*ProgramFile*/, const char* /*OutputFile*/,
                         int16_t /*OutputMode*/, uint8_t /*UseMarks*/, uint8_t /*BreakAtStart*/) { return -187; }
TKdbResult KdbAbortProgram(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbEndProgram(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbEvaluateCondition(TKdbSessionHandle /*Session*/, int16_t /*Object*/, const TKdbTableHdlList& /*Cursors*/,
                                const uint8_t* /*Code*/) { return -187; }
TKdbResult KdbExecute(TKdbSessionHandle /*Session*/, int16_t /*Object*/, const TKdbTableHdlList& /*Cursors*/,
                      const char16_t* /*Text*/, int16_t /*Mode*/) { return -187; }
TKdbResult KdbEvaluateToBuffer(TKdbSessionHandle /*Session*/, int16_t /*Object*/, const TKdbTableHdlList& /*Cursors*/,
                               const uint8_t* /*Code*/, uint8_t* /*Buffer*/, int32_t* /*Size*/, uint8_t* /*NullByte*/) { return -187; }
TKdbResult KdbResolveObjectHandle(TKdbSessionHandle /*Session*/, int16_t /*Object*/) { return -187; }
TKdbResult KdbSyncCursorFromProgram(TKdbCursorHandle /*Cursor*/, uint8_t /*WithMarks*/) { return -187; }
TKdbResult KdbGetErrorPosition(TKdbSessionHandle /*Session*/, int32_t* /*Line*/, int32_t* /*Column*/, char* /*Buffer*/,
                               int32_t /*MaxLen*/) { return -187; }
TKdbResult KdbGetProcedureCount(TKdbSessionHandle /*Session*/, const char* /*ModuleName*/) { return -187; }
TKdbResult KdbGetProcedureIndex(TKdbSessionHandle /*Session*/, const char* /*ModuleName*/, int32_t /*N*/) { return -187; }
TKdbResult KdbGetProcedureName(TKdbSessionHandle /*Session*/, int32_t /*Procedure*/, char* /*Buffer*/, int32_t /*MaxLen*/) { return -187; }
TKdbResult KdbGetProcedureParams(TKdbSessionHandle /*Session*/, int32_t /*Procedure*/, char* /*Buffer*/, int32_t /*MaxLen*/) { return -187; }
TKdbResult KdbGetVariableCount(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbGetVariable(TKdbSessionHandle /*Session*/, int32_t /*N*/, char* /*NameBuffer*/, int32_t /*NameMax*/,
                          char* /*ValueBuffer*/, int32_t /*ValueMax*/) { return -187; }
TKdbResult KdbDebugBreak(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbDebugStepInto(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbDebugStepOver(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbDebugStop(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbDebugContinue(TKdbSessionHandle /*Session*/) { return -187; }
TKdbResult KdbAddBreakpoint(TKdbSessionHandle /*Session*/, const char* /*ModuleName*/, int32_t /*Line*/) { return -187; }
TKdbResult KdbRemoveBreakpoint(TKdbSessionHandle /*Session*/, const char* /*ModuleName*/, int32_t /*Line*/) { return -187; }
TKdbResult KdbGetBreakpointCount(TKdbSessionHandle /*Session*/, const char* /*ModuleName*/) { return -187; }
TKdbResult KdbGetBreakpoints(TKdbSessionHandle /*Session*/, const char* /*ModuleName*/, int32_t* /*Lines*/, int32_t /*Capacity*/) { return -187; }
TKdbResult KdbGetDebugPosition(TKdbSessionHandle /*Session*/, char* /*Buffer*/, int32_t /*MaxLen*/, int32_t* /*Line*/) { return -187; }
TKdbResult KdbRegisterClass(TKdbSessionHandle /*Session*/, const char* /*ClassName*/, const char* /*ParentName*/, int32_t /*Count*/,
                            const TMemberDefinition* /*Members*/, TKdbMemberCallback /*Callback*/) { return -187; }
TKdbResult KdbUnregisterClass(TKdbSessionHandle /*Session*/, const char* /*ClassName*/) { return -187; }
TKdbResult KdbRegisterObject(TKdbSessionHandle /*Session*/, const char* /*ClassName*/) { return -187; }
TKdbResult KdbUnregisterObject(TKdbSessionHandle /*Session*/, int16_t /*Object*/) { return -187; }
TKdbResult KdbEnumMembers(TKdbSessionHandle /*Session*/, int32_t /*Category*/, TKdbEnumMembersCallback /*Callback*/,
                          void* /*UserData*/) { return -187; }
void KdbSetPageCallbacks(TKdbBeginDocumentProc /*BeginDocument*/, TKdbBeginPageProc /*BeginPage*/, TKdbEndPageProc /*EndPage*/,
                         TKdbEndDocumentProc /*EndDocument*/) {}
void KdbSetPrintCallbacks(TKdbGetResolutionProc /*GetResolution*/, TKdbGetPageSizeProc /*GetPageSize*/,
                          TKdbTextOutProc /*TextOut*/, TKdbAverageCharSizeProc /*AverageCharSize*/,
                          TKdbGetTextExtentProc /*GetTextExtent*/, TKdbMoveToProc /*MoveTo*/, TKdbLineToProc /*LineTo*/,
                          TKdbDrawPictureProc /*DrawPicture*/) {}
void KdbSetFontCallbacks(TKdbSetBoldProc /*SetBold*/, TKdbSetItalicProc /*SetItalic*/, TKdbSetFontProc /*SetFont*/) {}
void KdbSetDebugCallback(TKdbDebugPausedProc /*DebugPaused*/) {}

#include "language/host/calls/KdbExternalObjects.h"

TExternalEasyObjectClass::TExternalEasyObjectClass(std::string_view Name, const TMemberAttributesList& Members,
                                                   std::string_view ParentName, TKdbMemberCallback Callback)
    : TEasyObjectClass(Name, Members, ParentName), FCallback(Callback) {}

std::unique_ptr<TEasyObject> TExternalEasyObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  return std::make_unique<TExternalEasyObject>(Session, ClassId, FCallback);
}

TExternalEasyObject::TExternalEasyObject(uint16_t Session, uint16_t ClassId, TKdbMemberCallback Callback)
    : TEasyObject(Session, ClassId), FCallback(Callback) {}

int32_t TExternalEasyObject::CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) {
  if (!FCallback) return 0;
  return FCallback(Session, Read ? KdbMemberRead : KdbMemberWrite, MemberNo, Mode ? 1 : 0, &Stack);
}
