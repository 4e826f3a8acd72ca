// The remaining calls of the flat engine interface: closing statement
// handles, compiling KestrelPL expressions and conditions into byte code
// that the caller keeps, assigning a program variable, the language's
// built-in names, the counted arrays and wide buffers of the language host,
// and the text scramble.
//
// Compiled code comes back in a counted buffer: a 32-bit little-endian byte
// count followed by the code bytes.  The caller passes the buffer and its
// size in bytes; a buffer that cannot hold the count and the code gives
// -103 and is left as it was.
//
// The compile calls answer 0 for success, the position (counted from 1) of
// the error in the text for a text that does not compile, and a negative
// code for every other failure.  The engine message and its source
// position stay in the session's error state.  Compiling never runs
// anything: each part is checked in a checking pass of the solver, which
// reads no data and calls no procedure and no file.
#pragma once

#include <cstdint>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"

// Frees the statement of a local handle; 0, or -104 for an invalid handle.
TKdbResult KdbCloseStatement(TKdbStatementHandle Statement);

// Compiles an expression list (parts separated by ";") of language class
// Kind (0 none) for the tables of Cursors, the first one the own table; an
// empty list compiles for the session's open tables and no own table.
// 0, the error position, -7 (a part does not evaluate, or is followed by
// something else than ";"), -101 (a handle that is no local cursor of this
// session), -103, -105.
TKdbResult KdbCompileExpression(TKdbSessionHandle Session, int16_t Kind, const TKdbTableHdlList& Cursors,
                                uint8_t* Buffer, const char16_t* Expression, int32_t BufferSize);
// KdbCompileExpression on the cursor's session, kind 0, for this cursor.
TKdbResult KdbCompileCursorExpression(TKdbCursorHandle Cursor, uint8_t* Buffer, const char16_t* Expression,
                                      int32_t BufferSize);
// KdbCompileCursorExpression into a scratch buffer of 255 bytes, the code
// dropped: a code of more than 251 bytes gives -103.
TKdbResult KdbCheckExpression(TKdbCursorHandle Cursor, const char16_t* Expression);
// Compiles a condition as KdbCompileExpression does and checks that it
// gives a truth value; 0, the error position, -44 (no truth value), -101,
// -103, -105.
TKdbResult KdbCompileCondition(TKdbSessionHandle Session, const TKdbTableHdlList& Cursors, int16_t Kind,
                               uint8_t* Buffer, const char16_t* Condition, int32_t BufferSize);

// Assigns the value of Expression (compiled for the link model's primary
// table, then run) to the program variable Name, converted to the
// variable's type as an assignment converts it.  0, -1 for an unknown
// variable, the negative code of a failed compile or run, -44 for a value
// that does not fit, -125 for a constant; -105, or -107 for a remote
// session.
TKdbResult KdbSetVariable(TKdbSessionHandle Session, const char* Name, const char* Expression);
// Sets the page variable "Seite", which programs only read, to Page: a
// report's run keeps it at the page being prepared.  0; -105, or -107 for
// a remote session.
TKdbResult KdbSetPageNumber(TKdbSessionHandle Session, int32_t Page);

// The number of entries of the built-in name table of that group.
int32_t KdbGetBuiltinCount(uint8_t Group);
// The name of the N-th (from 1) built-in of the group, in table order, and
// its code byte in Kind; an empty name and kind 0 when the group has fewer.
// Always 0.
TKdbResult KdbGetBuiltinName(uint8_t Group, int32_t N, char* Buffer, int16_t MaxLen, int32_t* Kind);

// Counted arrays of the language host: the 32-bit element count lies just
// before the first element, and Array points at that element.
// The element count; 0 for no array.
int32_t KdbGetArrayLength(const void* Array);
// Reallocates Array for Count elements of ElementType: 3 (Float) and 20
// (HugeInt) hold 8-byte values, 18 (WideString) one pointer to a wide
// buffer each; the elements kept keep their values, new ones are zero.  A
// negative count or another type frees the array and leaves Array null.
// The texts of WideString elements dropped are freed with them.
// 0, or -2 when there is no memory.
TKdbResult KdbSetArrayLength(void*& Array, int32_t ElementType, int32_t Count);
// Replaces the wide buffer by one holding Text and its zero (an empty text
// for none); 0, or -2 when there is no memory.
TKdbResult KdbSetWideString(char16_t*& Buffer, const char16_t* Text);

// Scrambles the zero-ended text in place (reversed, every byte
// complemented); scrambling it again gives the text back.  A null text is
// left alone.  A scrambled byte 255 becomes 0 and ends the text there.
void KdbScrambleText(char* Text);
