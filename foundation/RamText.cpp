/*
 * Keeps one UTF-16 text in a buffer that may be longer than the text: Length counts the characters
 * in use, and what lies behind them is spare room that must not reach a reader, a file or the
 * clipboard. Writes append at Length while reads advance the separate ReadPos, so the two do not
 * disturb each other. Reads at the end set the status to 2, and it stays until RamTextRewrite or
 * RamTextReset clears it. Files, the console and line lists hold bytes, so text is converted on
 * the way in and out. Mode only records the last change of state; nothing here tests it.
 */
#include "foundation/RamText.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "foundation/TextEncoding.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clipboard.h"
#include "platform/os/Files.h"
#include "platform/os/FileNames.h"
#include "platform/os/SysError.h"

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
// What the buffer grows by beyond the need of a write.
constexpr int32_t GrowthReserve = 255;
// The largest file the RAM text loads: its characters must fit an int32
// count twice over.
constexpr int64_t LargestTextFile = 0x3FFFFFFF;

TRamText gRamText;
uint16_t gRamTextStatus = 0;

struct TRamFileSlot {
  std::string Name;
  int32_t First = 0;
  int32_t Second = 0;
};
std::array<TRamFileSlot, 20> gRamFileSlots;
int32_t gRamFileSlotCount = 0;

// The system's last error as an I/O result; never 0 after a failure.
int32_t LastIoResult() {
  int32_t error = SysGetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// The view points into the buffer and is good only until gRamText.Text is resized or assigned.
std::u16string_view TextInUse() { return std::u16string_view(gRamText.Text).substr(0, gRamText.Length); }

}  // namespace

const TRamText& RamText() { return gRamText; }

uint16_t RamTextStatus() { return gRamTextStatus; }

// ReadPos 1 against Length 0 already counts as the end, so RamTextEof is true until something is
// written.
void RamTextRewrite() {
  gRamText.Text.clear();
  gRamText.Length = 0;
  gRamText.ReadPos = 1;
  gRamText.Mode = 1;
  gRamTextStatus = 0;
}

void RamTextReset() {
  gRamText.ReadPos = 1;
  gRamText.Mode = 0;
  gRamTextStatus = 0;
}

void RamTextClose() { gRamText.Mode = 2; }

void RamTextWrite(const std::u16string& S) {
  if (S.empty()) return;
  size_t needed = static_cast<size_t>(gRamText.Length) + S.size();
  // Writing "hello" to an empty buffer makes it 260 long with Length 5; the next 255 characters
  // then fit without another resize.
  if (gRamText.Text.size() < needed) gRamText.Text.resize(needed + GrowthReserve);
  std::copy(S.begin(), S.end(), gRamText.Text.begin() + gRamText.Length);
  gRamText.Length = static_cast<int32_t>(needed);
}

void RamTextWriteLn(const std::u16string& S) {
  RamTextWrite(S);
  if (gRamTextStatus == 0) RamTextWrite(u"\r\n");
}

void RamTextRead(std::u16string& S, int32_t Count) {
  if (gRamText.ReadPos > gRamText.Length) {
    gRamTextStatus = RamTextStatusEnd;
    return;
  }
  // ReadPos is 1-based, hence the 1: with Length 5 and ReadPos 4, two characters are left. A
  // negative Count is raised to 0 below and gives an empty S without touching the status.
  int32_t left = gRamText.Length - gRamText.ReadPos + 1;
  int32_t count = std::max(0, std::min(Count, left));
  S = gRamText.Text.substr(gRamText.ReadPos - 1, count);
  gRamText.ReadPos += count;
}

int32_t RamTextReadLn(std::u16string& S, int32_t MaxLen) {
  S.clear();
  if (gRamText.ReadPos > gRamText.Length) {
    gRamTextStatus = RamTextStatusEnd;
    return 2;
  }
  const std::u16string& text = gRamText.Text;
  int32_t length = gRamText.Length;
  int32_t pos = gRamText.ReadPos;  // 1-based
  int32_t taken = 0;
  int32_t result = 2;
  // The limit is tested before the break. With MaxLen 4, "abcd" CR LF gives "abcd" and 2, and the
  // next call finds the CR LF first and gives an empty line and 0.
  while (taken < MaxLen && pos <= length) {
    char16_t ch = text[pos - 1];
    // With pos 1-based, text[pos] is the character after ch. The test against length keeps the
    // look ahead out of the spare room.
    if (ch == CR && pos < length && text[pos] == LF) {
      pos += 2;
      result = 0;
      break;
    }
    S.push_back(ch);
    ++pos;
    ++taken;
    // A CR that gets here has no LF behind it, or it would have ended the line above.
    if (ch == CR && pos <= length) {
      S.push_back(text[pos - 1]);
      ++pos;
      ++taken;
    }
  }
  gRamText.ReadPos = pos;
  return result;
}

// The status counts too: characters written after a read found nothing do not lift the end until a
// reset or rewrite.
bool RamTextEof() { return gRamTextStatus == RamTextStatusEnd || gRamText.ReadPos > gRamText.Length; }

int32_t RamTextLength() { return gRamText.Length; }

int32_t RamTextReplace(const std::u16string& Old, const std::u16string& New, int32_t Mode) {
  // An empty Old is ruled out first, because find would report it at position 0.
  size_t at = Old.empty() ? std::u16string::npos : TextInUse().find(Old);
  if (at == std::u16string::npos) return 1;
  std::u16string replacement = New;
  if (Mode == 1) HtmlEncodeW(replacement, u"");
  // Built in a copy of the used part alone, so the new buffer has no spare room and its size is
  // the new Length.
  std::u16string text(TextInUse());
  text.replace(at, Old.size(), replacement);
  gRamText.Length = static_cast<int32_t>(text.size());
  gRamText.Text = std::move(text);
  return 0;
}

void RamTextToConsole() {
  std::string bytes = WideToUtf8(TextInUse());
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void RamTextToClipboard() { SysSetClipboardText(std::u16string(TextInUse())); }

void RamTextFromClipboard() {
  std::u16string text;
  if (!SysGetClipboardText(text)) return;
  gRamText.Length = static_cast<int32_t>(text.size());
  gRamText.Text = std::move(text);
  gRamText.ReadPos = 1;
  gRamText.Mode = 2;
}

int32_t RamTextLoadFromFile(const std::string& Name) {
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting));
  if (!file.IsValid()) return LastIoResult();
  int64_t size = 0;
  if (!SysGetFileSize(file.Get(), size)) return LastIoResult();
  if (size > LargestTextFile) return ERROR_NOT_ENOUGH_MEMORY;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && SysReadAt(file.Get(), bytes.data(), static_cast<int32_t>(size), 0) != size) {
    return LastIoResult();
  }
  // Comes only after the whole file has been read, so that a failure above leaves the old text in
  // place.
  RamTextRewrite();
  gRamText.Text = AnsiToWide(bytes);
  gRamText.Length = static_cast<int32_t>(gRamText.Text.size());
  return 0;
}

int32_t RamTextSaveToFile(const std::string& Name) {
  if (SameFileName(Name, "CON")) {
    RamTextToConsole();
    return 0;
  }
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Write, TFileShare::Exclusive, TFileDisposition::CreateAlways));
  if (!file.IsValid()) return LastIoResult();
  // Saving to a file also rewinds the text and clears the status; the console branch above does
  // neither.
  RamTextReset();
  std::string bytes = WideToAnsi(TextInUse());
  int32_t count = static_cast<int32_t>(bytes.size());
  if (count > 0 && SysWriteAt(file.Get(), bytes.data(), count, 0) != count) return LastIoResult();
  if (!SysFlushFile(file.Get())) return LastIoResult();
  return 0;
}

int32_t RamTextToLines(TLineList& List, int32_t) {
  LineListFree(List);
  TLineListBuilder lines(List);
  std::u16string_view text = TextInUse();
  std::string line;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char16_t ch = text[i];
    if (ch == 0 || ch == 26) break;
    if (ch == CR) {
      lines.Add(std::move(line), LineHardBreak);
      // A moved-from string has unspecified contents, so it is cleared before it takes the next
      // line.
      line.clear();
      if (i + 1 < text.size() && text[i + 1] == LF) ++i;
    } else if (ch == LF) {
      lines.Add(std::move(line), LineSoftBreak);
      line.clear();
    } else {
      // Cuts only when a further character arrives, so a line of exactly 255 characters before a
      // CR stays one hard-break line. 300 characters give pieces of 255 and 45.
      if (static_cast<int32_t>(line.size()) == LineListMaxLine) {
        // Copied: the line keeps its room for the next piece.
        lines.Add(line, LineCut);
        line.clear();
      }
      line.push_back(static_cast<char>(WideCharToAnsi(ch)));
    }
  }
  // Adds the rest only when there is one, so a text that ends in a break gets no empty last line.
  if (!line.empty()) lines.Add(std::move(line), LineCut);
  return 0;
}

uint16_t RamTextFromLines(const TLineList& List) {
  RamTextRewrite();
  for (const TLineListNode* node = List.get(); node != nullptr && gRamTextStatus == 0; node = node->Next.get()) {
    std::u16string line = AnsiToWide(node->Line);
    if (node->Kind == LineHardBreak) {
      // For a line of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole
      // line is erased.
      line.erase(line.find_last_not_of(u' ') + 1);
      RamTextWriteLn(line);
    } else if (node->Kind == LineSoftBreak) {
      RamTextWrite(line + u" ");
    } else {
      // Joined without a separator, which puts the pieces of a line cut at its limit together
      // again.
      RamTextWrite(line);
    }
  }
  RamTextClose();
  return gRamTextStatus;
}

void ClearRamFileSlots() {
  for (TRamFileSlot& slot : gRamFileSlots) slot = TRamFileSlot();
  gRamFileSlotCount = 0;
}
