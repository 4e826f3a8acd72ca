// The language call interface: the flat calls through which the host
// reaches KestrelPL.  They compile modules, jobs and texts, load compiled
// programs, run a module against a cursor, evaluate conditions and
// statements for a language object, report compile errors, list
// procedures and variables, drive the debugger, register host classes and
// objects, and install the host's print and debugger procedures.
//
// The style is the flat engine interface's: the handle first, a signed
// result (0 or positive for success, a negated engine message number for a
// failure), texts into a caller buffer of a maximum length that always ends
// with a zero.  ANSI texts are Windows-1252 bytes, wide texts UTF-16.
//
// Every call taking a session gives -105 for a session that is not open
// and -107 for a remote one; no exception leaves a call (an unexpected one
// is recorded as error 123 and gives -102).
//
// The compile, load, end-program and free-compiler calls are refused with
// -62 (error 82 naming the call) while the session's program run is on the
// stack, for example from inside the debugger's pause callback.
#pragma once

#include <cstdint>
#include <string_view>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"
#include "foundation/KdbError.h"

struct TMemberDefinition;
struct TUserStack;

// ---------------------------------------------------------------------------
// Compiling and loading

// Compiles one module or job file into its program file beside it, over
// the table of Relation (0: none).  0; -61 (see KdbGetErrorPosition).
TKdbResult KdbCompileProgram(TKdbSessionHandle Session, const char* SourceFile, TKdbRelationHandle Relation);
// Compiles the modules of three parallel comma lists (files, an item may be
// quoted; tables; context classes) into one program file.  SearchPaths has
// one folder per line.  0; -61; -54 when the program file cannot be
// written; -102.
TKdbResult KdbCompileModules(TKdbSessionHandle Session, const char* ModuleFiles, const char* TableNames,
                             const char* ContextClasses, const char* SearchPaths, const char* ProgramFile,
                             uint8_t DebugInfo);
// Compiles Text (lines broken at CR, LF or CR LF) as "_DynamicModule.mod",
// a job when Job is not 0; no program file is written.  A text that ends
// inside a statement on its last line counts as compiled.  The class of the
// last expression compiled (0 or a class id); -61.
TKdbResult KdbCompileText(TKdbSessionHandle Session, const char* Unused, const char* Text, uint8_t Job,
                          const char* SearchPaths);
// Loads a program file: the compiler's answer when not negative; else its
// error recorded with the file name and -62.
TKdbResult KdbLoadProgram(TKdbSessionHandle Session, const char* ProgramFile);
// The module folders, one per line.  0.
TKdbResult KdbSetSearchPaths(TKdbSessionHandle Session, const char* SearchPaths);
// Makes the modules of a comma list (".mod" added to an item without
// extension) the used modules.  0; -3 with error 20 naming the first item
// not loaded (the items before it stay used).
TKdbResult KdbUseUnits(TKdbSessionHandle Session, const char* Units);
// Frees the session's compiler.  0; -105 also when there is none.
TKdbResult KdbFreeCompiler(TKdbSessionHandle Session);

// ---------------------------------------------------------------------------
// Running and evaluating

// Output modes of KdbRunProgram.
constexpr int16_t KdbRunOutputText = 0;
constexpr int16_t KdbRunOutputHtml = 4;

// Runs the loaded program's module named by ProgramFile (its folder
// dropped) with the cursor's table as primary table.  An empty OutputFile
// sends the print-out to the host's procedures, else to a text file (an
// HTML file for mode 4).  With UseMarks the cursor's marks go into the run
// and the marks the run leaves come back.  0; -101 for an invalid cursor;
// -102 when the run ends with error 123 or an exception; -62 for any other
// error.
TKdbResult KdbRunProgram(TKdbCursorHandle Cursor, const char* ProgramFile, const char* OutputFile,
                         int16_t OutputMode, uint8_t UseMarks, uint8_t BreakAtStart);
// Aborts the session's run at its next check (error 114).  0.
TKdbResult KdbAbortProgram(TKdbSessionHandle Session);
// Ends the session's program run and gives back the code it hid.  0.
TKdbResult KdbEndProgram(TKdbSessionHandle Session);
// Code: a 32-bit byte count, then the compiled condition.  0 when it
// holds; the positive count the evaluation reports when it does not; the
// negated error when the evaluation fails; 0 at once for a missing or empty
// code; -101 for an empty cursor list; -102.
TKdbResult KdbEvaluateCondition(TKdbSessionHandle Session, int16_t Object, const TKdbTableHdlList& Cursors,
                                const uint8_t* Code);
// Debug modes of KdbExecute.
constexpr int16_t KdbExecuteNoDebug = 0;
constexpr int16_t KdbExecuteToBreakpoint = 1;
constexpr int16_t KdbExecuteStepLine = 2;
// Compiles Text as statements separated by ";" for the object's class over
// the first cursor's table and runs them.  0; -7 when a statement fails;
// -61 when the text does not compile or cannot be prepared; -101 for an
// empty cursor list; -102.
TKdbResult KdbExecute(TKdbSessionHandle Session, int16_t Object, const TKdbTableHdlList& Cursors,
                      const char16_t* Text, int16_t Mode);
// Evaluates counted Code for the object into a field buffer of *Size bytes
// and answers the column type used (HugeInt, Float, Time, Date, TimeStamp,
// or 18 WideString for texts and everything else); *Size becomes the size
// written, *NullByte 1 when the type has a null byte.  -7 when the
// evaluation fails; -103 when the buffer is too small.
TKdbResult KdbEvaluateToBuffer(TKdbSessionHandle Session, int16_t Object, const TKdbTableHdlList& Cursors,
                               const uint8_t* Code, uint8_t* Buffer, int32_t* Size, uint8_t* NullByte);
// The class id of a live object; -203 with error 133 for an invalid handle.
TKdbResult KdbResolveObjectHandle(TKdbSessionHandle Session, int16_t Object);
// Copies the running program's position (and with WithMarks the marks) for
// the cursor's table into the cursor and the cursors linked below it.  0;
// -101.
TKdbResult KdbSyncCursorFromProgram(TKdbCursorHandle Cursor, uint8_t WithMarks);

// ---------------------------------------------------------------------------
// Compile errors, procedures, variables

// The first error of the last compile: module into Buffer, line, column;
// its code.  Empty, 0, 0 and 0 after a good compile.
TKdbResult KdbGetErrorPosition(TKdbSessionHandle Session, int32_t* Line, int32_t* Column, char* Buffer,
                               int32_t MaxLen);
// With a module name: the module's procedures without parameters; -3 for a
// module not loaded.  With an empty name: every procedure of the used
// modules.
TKdbResult KdbGetProcedureCount(TKdbSessionHandle Session, const char* ModuleName);
// The procedure index of the n-th (from 1) of those; -43; -3.
TKdbResult KdbGetProcedureIndex(TKdbSessionHandle Session, const char* ModuleName, int32_t N);
// The procedure's name; its length.  -43 outside 1 to the count.
TKdbResult KdbGetProcedureName(TKdbSessionHandle Session, int32_t Procedure, char* Buffer, int32_t MaxLen);
// The procedure's parameter codes; their length.  -43.
TKdbResult KdbGetProcedureParams(TKdbSessionHandle Session, int32_t Procedure, char* Buffer, int32_t MaxLen);
// The program variables visible at the current frame.
TKdbResult KdbGetVariableCount(TKdbSessionHandle Session);
// Variable N counted from the newest (1): its name, and its value: "%d
// items" for an array, a string in double quotes, others bare.  The result
// of reading it; -43 for N outside 1 to the count.
TKdbResult KdbGetVariable(TKdbSessionHandle Session, int32_t N, char* NameBuffer, int32_t NameMax,
                          char* ValueBuffer, int32_t ValueMax);
// Every variable visible at the current frame in one call, the newest
// first: Visit(Context, name, value) with KdbGetVariable's texts (not cut
// to a length) for each, up to the first whose read fails.  The number
// visited, or that read's result.
using TKdbVariableVisitor = void (*)(void* Context, std::string_view Name, std::string_view Value);
TKdbResult KdbGetVariables(TKdbSessionHandle Session, TKdbVariableVisitor Visit, void* Context);

// ---------------------------------------------------------------------------
// Debugger: each request is stored for the next line marker.  0.

TKdbResult KdbDebugBreak(TKdbSessionHandle Session);
TKdbResult KdbDebugStepInto(TKdbSessionHandle Session);
TKdbResult KdbDebugStepOver(TKdbSessionHandle Session);
TKdbResult KdbDebugStop(TKdbSessionHandle Session);
TKdbResult KdbDebugContinue(TKdbSessionHandle Session);
TKdbResult KdbAddBreakpoint(TKdbSessionHandle Session, const char* ModuleName, int32_t Line);
TKdbResult KdbRemoveBreakpoint(TKdbSessionHandle Session, const char* ModuleName, int32_t Line);
// The module's breakpoints (0 for a module not loaded).
TKdbResult KdbGetBreakpointCount(TKdbSessionHandle Session, const char* ModuleName);
// At most Capacity lines into Lines, in order; the number of breakpoints.
TKdbResult KdbGetBreakpoints(TKdbSessionHandle Session, const char* ModuleName, int32_t* Lines, int32_t Capacity);
// The module the program stands in ("<unknown module>" when none) and its
// line.  0.
TKdbResult KdbGetDebugPosition(TKdbSessionHandle Session, char* Buffer, int32_t MaxLen, int32_t* Line);

// ---------------------------------------------------------------------------
// Host classes and objects

// Operations a member callback receives.
constexpr int32_t KdbMemberRead = 233;
constexpr int32_t KdbMemberWrite = 235;

// The host's member procedure: session number, operation (233 read, 235
// write or call), member number, the call's flag and the argument block
// (entry 1 the object's handle).  Its answer is the member call's result.
using TKdbMemberCallback = int16_t (*)(int32_t Session, int32_t Operation, int32_t MemberNo, uint8_t Flag,
                                       TUserStack* Stack);
// One member of a walk: name, description, signature and the user data.
using TKdbEnumMembersCallback = void (*)(const char* Name, const char* Description, const char* Signature,
                                         void* UserData);

// A class of Count members described by Members, whose calls go to
// Callback.  Its class id (1000 or more), 0 when the name is taken; -43 for
// an unknown type in a parameter list, -203 for another fault there or in
// the class; -100 for an engine failure while creating it.
TKdbResult KdbRegisterClass(TKdbSessionHandle Session, const char* ClassName, const char* ParentName, int32_t Count,
                            const TMemberDefinition* Members, TKdbMemberCallback Callback);
TKdbResult KdbUnregisterClass(TKdbSessionHandle Session, const char* ClassName);
// A new object of a registered class in the session: its handle; -43 with
// error 132 naming the class for any other name.
TKdbResult KdbRegisterObject(TKdbSessionHandle Session, const char* ClassName);
// Frees the object.  0; -203 for an invalid handle.
TKdbResult KdbUnregisterObject(TKdbSessionHandle Session, int16_t Object);
// Walks the members of Category (a class id, 0 everything) as session 1
// sees them (the given session while session 1 is not open).  0.
TKdbResult KdbEnumMembers(TKdbSessionHandle Session, int32_t Category, TKdbEnumMembersCallback Callback,
                          void* UserData);

// ---------------------------------------------------------------------------
// The host's print and debugger procedures.  Each call replaces the slots
// it names; a null procedure gives the slot back its default.

using TKdbBeginDocumentProc = int32_t (*)();
using TKdbBeginPageProc = int32_t (*)();
using TKdbEndPageProc = int32_t (*)(int32_t State);
using TKdbEndDocumentProc = void (*)();
using TKdbGetResolutionProc = void (*)(int32_t* Horizontal, int32_t* Vertical);
using TKdbGetPageSizeProc = void (*)(int32_t* Width, int32_t* Height);
using TKdbTextOutProc = void (*)(int32_t X, int32_t Y, const char16_t* Text);
using TKdbAverageCharSizeProc = void (*)(int32_t* Width, int32_t* Height);
using TKdbGetTextExtentProc = void (*)(const char16_t* Text, int32_t Length, int32_t* Width, int32_t* Height);
using TKdbMoveToProc = int32_t (*)(int32_t X, int32_t Y);
using TKdbLineToProc = int32_t (*)(int32_t X, int32_t Y);
using TKdbDrawPictureProc = int32_t (*)(const uint8_t* Bytes, int32_t Count, int32_t Kind, int32_t X, int32_t Y,
                                        int32_t Width, int32_t Height);
using TKdbSetBoldProc = int32_t (*)(int32_t On);
using TKdbSetItalicProc = int32_t (*)(int32_t On);
using TKdbSetFontProc = int32_t (*)(const char16_t* FontName, int32_t Size, int32_t Italic, int32_t Bold,
                                    int32_t Underline);
using TKdbDebugPausedProc = int32_t (*)(int32_t Paused);

void KdbSetPageCallbacks(TKdbBeginDocumentProc BeginDocument, TKdbBeginPageProc BeginPage, TKdbEndPageProc EndPage,
                         TKdbEndDocumentProc EndDocument);
// The average-character-size procedure is taken and never called.
void KdbSetPrintCallbacks(TKdbGetResolutionProc GetResolution, TKdbGetPageSizeProc GetPageSize,
                          TKdbTextOutProc TextOut, TKdbAverageCharSizeProc AverageCharSize,
                          TKdbGetTextExtentProc GetTextExtent, TKdbMoveToProc MoveTo, TKdbLineToProc LineTo,
                          TKdbDrawPictureProc DrawPicture);
void KdbSetFontCallbacks(TKdbSetBoldProc SetBold, TKdbSetItalicProc SetItalic, TKdbSetFontProc SetFont);
void KdbSetDebugCallback(TKdbDebugPausedProc DebugPaused);
