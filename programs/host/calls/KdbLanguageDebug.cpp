// The debugger calls and the installation of the host's print and debugger
// procedures.
#include <algorithm>
#include <string>
#include <vector>

#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/KdbLanguageSession.h"
#include "programs/modules/printout/PrintSlots.h"

namespace {

// A debugger request: stored for the next line marker.
template <class TRequest>
TKdbResult StoreRequest(TKdbSessionHandle Session, TRequest&& Request) {
  // The routing finds the session's compiler, making it if there is none, and returns its own
  // error for a session that is not open, in which case Request does not run. KdbNoError means
  // that the request was handed over, not that a program has stopped.
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    Request(Compiler);
    return KdbNoError;
  });
}


}  // namespace

TKdbResult KdbDebugBreak(TKdbSessionHandle Session) {
  return StoreRequest(Session, [](TKdbCompiler& C) { C.DebugBreak(); });
}
TKdbResult KdbDebugStepInto(TKdbSessionHandle Session) {
  return StoreRequest(Session, [](TKdbCompiler& C) { C.DebugStepInto(); });
}
TKdbResult KdbDebugStepOver(TKdbSessionHandle Session) {
  return StoreRequest(Session, [](TKdbCompiler& C) { C.DebugStepOver(); });
}
TKdbResult KdbDebugStop(TKdbSessionHandle Session) {
  return StoreRequest(Session, [](TKdbCompiler& C) { C.DebugStop(); });
}
TKdbResult KdbDebugContinue(TKdbSessionHandle Session) {
  return StoreRequest(Session, [](TKdbCompiler& C) { C.DebugContinue(); });
}

TKdbResult KdbAddBreakpoint(TKdbSessionHandle Session, const char* ModuleName, int32_t Line) {
  // Name and line go on unchecked; the compiler's own result is what the caller gets.
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    return Compiler.AddBreakpoint(KdbText(ModuleName), Line);
  });
}

TKdbResult KdbRemoveBreakpoint(TKdbSessionHandle Session, const char* ModuleName, int32_t Line) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    return Compiler.RemoveBreakpoint(KdbText(ModuleName), Line);
  });
}

TKdbResult KdbGetBreakpointCount(TKdbSessionHandle Session, const char* ModuleName) {
  // Gives the number of entries KdbGetBreakpoints would need, so a caller can size its array
  // first.
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    return TKdbResult(Compiler.GetBreakpointLines(KdbText(ModuleName)).size());
  });
}

TKdbResult KdbGetBreakpoints(TKdbSessionHandle Session, const char* ModuleName, int32_t* Lines, int32_t Capacity) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    const std::vector<int32_t> lines = Compiler.GetBreakpointLines(KdbText(ModuleName));
    // The sign has to be tested before the cast: a negative Capacity would turn into a huge size_t
    // and the copy would run past the caller's array.
    if (Lines != nullptr && Capacity > 0)
      std::copy_n(lines.begin(), std::min<size_t>(lines.size(), size_t(Capacity)), Lines);
    // The full number is returned even when the copy was cut: with five breakpoints and a Capacity
    // of 3, three lines are written and 5 comes back, which tells the caller to ask again with
    // more room.
    return TKdbResult(lines.size());
  });
}

TKdbResult KdbGetDebugPosition(TKdbSessionHandle Session, char* Buffer, int32_t MaxLen, int32_t* Line) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    KdbCopyText(Buffer, MaxLen, Compiler.GetCurrentModuleName());
    // Line may be null for a caller who wants the module name alone.
    if (Line) *Line = Compiler.CurrentLine();
    return KdbNoError;
  });
}

// ---------------------------------------------------------------------------
// The host's procedures: each goes into its slot; a null one leaves the slot
// empty, which gives it its default again.

void KdbSetPageCallbacks(TKdbBeginDocumentProc BeginDocument, TKdbBeginPageProc BeginPage, TKdbEndPageProc EndPage,
                         TKdbEndDocumentProc EndDocument) {
  // The installed set is copied, changed and installed again as a whole, so the slots of the other
  // setters survive: setting the fonts later keeps the page procedures. All four slots of this
  // group are replaced together, so a caller changing one must pass the other three again.
  TKdbPrintSlots slots = *PrintSlots();
  slots.BeginDocument = BeginDocument ? std::function<int32_t()>(BeginDocument) : nullptr;
  slots.BeginPage = BeginPage ? std::function<int32_t()>(BeginPage) : nullptr;
  slots.EndPage = EndPage ? std::function<int32_t(int32_t)>(EndPage) : nullptr;
  slots.EndDocument = EndDocument ? std::function<void()>(EndDocument) : nullptr;
  InstallPrintSlots(std::move(slots));
}

void KdbSetPrintCallbacks(TKdbGetResolutionProc GetResolution, TKdbGetPageSizeProc GetPageSize,
                          TKdbTextOutProc TextOut, TKdbAverageCharSizeProc /*AverageCharSize*/,
                          TKdbGetTextExtentProc GetTextExtent, TKdbMoveToProc MoveTo, TKdbLineToProc LineTo,
                          TKdbDrawPictureProc DrawPicture) {
  TKdbPrintSlots slots = *PrintSlots();
  // Emptied first and filled only for a real pointer: a lambda around a null pointer would still
  // make the slot count as filled, and calling it would crash.
  slots.GetResolution = nullptr;
  if (GetResolution)
    slots.GetResolution = [GetResolution](int32_t& Horizontal, int32_t& Vertical) {
      // The slot works with references and the host's procedure with pointers, so the host writes
      // straight into the caller's variables.
      GetResolution(&Horizontal, &Vertical);
    };
  slots.GetPageSize = nullptr;
  if (GetPageSize)
    slots.GetPageSize = [GetPageSize](int32_t& Width, int32_t& Height) { GetPageSize(&Width, &Height); };
  slots.TextOut = nullptr;
  // The pointer is valid only during the call; a host that keeps the text has to copy it.
  if (TextOut)
    slots.TextOut = [TextOut](int32_t X, int32_t Y, const std::u16string& Text) { TextOut(X, Y, Text.c_str()); };
  slots.GetTextExtent = nullptr;
  if (GetTextExtent)
    slots.GetTextExtent = [GetTextExtent](const std::u16string& Text, int32_t& Width, int32_t& Height) {
      // The length counts UTF-16 units, so a character outside the basic plane counts as two.
      GetTextExtent(Text.c_str(), int32_t(Text.size()), &Width, &Height);
    };
  slots.MoveTo = MoveTo ? std::function<int32_t(int32_t, int32_t)>(MoveTo) : nullptr;
  slots.LineTo = LineTo ? std::function<int32_t(int32_t, int32_t)>(LineTo) : nullptr;
  slots.DrawPicture = nullptr;
  if (DrawPicture) slots.DrawPicture = DrawPicture;
  InstallPrintSlots(std::move(slots));
}

void KdbSetFontCallbacks(TKdbSetBoldProc SetBold, TKdbSetItalicProc SetItalic, TKdbSetFontProc SetFont) {
  TKdbPrintSlots slots = *PrintSlots();
  slots.SetBold = SetBold ? std::function<int32_t(int32_t)>(SetBold) : nullptr;
  slots.SetItalic = SetItalic ? std::function<int32_t(int32_t)>(SetItalic) : nullptr;
  slots.SetFont = nullptr;
  // Italic comes before Bold here, and both are plain integers, so swapping them would compile
  // unnoticed.
  if (SetFont)
    slots.SetFont = [SetFont](const std::u16string& FontName, int32_t Size, int32_t Italic, int32_t Bold,
                              int32_t Underline) { return SetFont(FontName.c_str(), Size, Italic, Bold, Underline); };
  InstallPrintSlots(std::move(slots));
}

void KdbSetDebugCallback(TKdbDebugPausedProc DebugPaused) {
  TKdbPrintSlots slots = *PrintSlots();
  // The procedure gets a single number and no session or place; a host asks KdbGetDebugPosition
  // for the place and has to know the session itself.
  slots.DebugPaused = DebugPaused ? std::function<int32_t(int32_t)>(DebugPaused) : nullptr;
  InstallPrintSlots(std::move(slots));
}
