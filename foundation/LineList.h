// Line lists: singly linked lists of short lines, each with the kind of
// break that ended it.  They wrap text for printing and carry text between
// strings, files and the RAM text (RamText.h).  Lines are single-byte
// (Windows-1252) texts of at most 255 characters, unless a file was read
// with a longer MaxLen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// How a line ended.
constexpr uint8_t LineHardBreak = 0;  // at a line break: joined with CR LF
constexpr uint8_t LineSoftBreak = 1;  // wrapped: joined with a blank
constexpr uint8_t LineCut = 2;        // cut, or the last piece: joined with nothing

// The longest line of a list.
constexpr int32_t LineListMaxLine = 255;

struct TLineListNode {
  std::string Line;
  uint8_t Kind = LineHardBreak;
  std::unique_ptr<TLineListNode> Next;

  TLineListNode() = default;
  TLineListNode(std::string ALine, uint8_t AKind) : Line(std::move(ALine)), Kind(AKind) {}
  // Frees the nodes after this one one by one, so a long list does not
  // recurse.
  ~TLineListNode();
};

// The first node; empty for an empty list.
using TLineList = std::unique_ptr<TLineListNode>;

// Appends nodes at the end of a list being built.
class TLineListBuilder {
public:
  explicit TLineListBuilder(TLineList& List);
  void Add(std::string Line, uint8_t Kind);

private:
  TLineList* FTail;
};

int32_t LineListCount(const TLineList& List);
// Line N (from 1); empty when there is none.
std::string LineListGetLine(const TLineList& List, int32_t N);
// Frees every node; the list is empty afterwards.
void LineListFree(TLineList& List);
// The lengths of the lines plus 2 for every hard break and 1 for every soft
// break.
int32_t LineListTextLength(const TLineList& List);
// Joins the lines into Dest, which has room for MaxLen characters and a
// terminating 0: each line cut to the room left, followed by CR LF after a
// hard break or a blank after a soft break.  Joining stops when no room is
// left after a line or its separator does not fit.
void LineListToPChar(const TLineList& List, char* Dest, int32_t MaxLen);
// The joined text (LineListToPChar on LineListTextLength characters).
void LineListToStr(const TLineList& List, std::string& S);
// Splits S into lines of at most 255 characters: at CR, LF or CR LF a hard
// break; a piece of 255 characters followed by a blank a soft break (the
// blank dropped); any other piece a cut.  A text ending with a line break
// gives no empty last line.
TLineList StrToLineList(std::string_view S);

// A MaxLen of LoadLineList that wraps no line of a file.
constexpr int32_t LineListNoWrap = INT32_MAX;

// Reads the lines of file Name (RamFileReadLine with MaxLen), or of the
// RAM text when Name is "RAMTEXT" (any case).  0; 37 (KdbErrorFileNotFound,
// positive) with an empty list when the file cannot be read.  Flag is not
// used.
int32_t LoadLineList(const std::string& Name, TLineList& List, int32_t Flag, int32_t MaxLen);
// Writes S to file Name (rewritten) and returns the I/O result (0 or the
// system's error), or into the RAM text when Name is "RAMTEXT" (any case)
// and returns the RAM text's status.
int32_t SaveLineText(const std::string& Name, std::string_view S);
