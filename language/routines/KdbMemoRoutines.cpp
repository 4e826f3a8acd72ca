/*
 * Implements script routines that move data between memo or blob columns and files, the RAM text,
 * the clipboard or the host program. A routine first reads its argument list, which also checks
 * the column type, then sets a neutral result and stops there unless the pass really executes.
 * Only after that does it fetch the accessor and touch data. Failures leave by two ways: a status
 * in the result, whose sign differs between routines, or an error raised through the Api. Blob
 * routines share the type word at the start of the data, where an odd value means a link and an
 * even one embedded bytes.
 */
#include "language/routines/KdbMemoRoutines.h"

#include "engine/KdbDbase.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/LineList.h"
#include "foundation/Paths.h"
#include "foundation/RamText.h"
#include "language/routines/KdbEasyFile.h"
#include "language/routines/KdbRoutineSupport.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"

using namespace KdbRoutines;

namespace {

// Compared with the type word after it is reduced to the media kind, so it matches type word 6
// (embedded) as well as 5 (linked).
constexpr uint8_t MediaWav = 3;
// The table level of a table DbfToDat makes: the newest format.
constexpr int16_t DbfImportLevel = 5;
constexpr int32_t MemoStrDefault = 255;

// The list of a memo or blob routine: "(", a field reference or link
// chain to a Memo or WideMemo column (Memo) or to a Blob column, else
// error 169 or 168; then Rest, each after its ",", and ")".
bool ReadFieldList(TKdbRoutineApi& Api, bool Memo, TKdbFieldArg& Field, std::initializer_list<TKdbArg> Rest = {}) {
  // One error code serves both a missing parenthesis and a column of the wrong type.
  const int32_t expected = Memo ? KdbErrorMemoExpected : KdbErrorBlobExpected;
  if (!Api.Accept(TKdbPunct::Open)) return Api.Fail(expected, u"");
  if (!Api.ReadFieldArg(Field)) return false;
  const bool fits = Memo ? Field.Type == ctMemo || Field.Type == ctWideMemo : Field.Type == ctBlob;
  return (fits || Api.Fail(expected, u"")) && Api.ReadArgList(TKdbArgStart::Comma, Rest, true);
}

// The memo's text, a WideMemo's in UTF-16.
TKdbResult ReadMemoText(TKdbAccessor& Accessor, const TKdbFieldArg& Field, std::u16string& Text,
                        int32_t MaxLength = -1) {
  // MaxLength is handed on unchanged to the accessor.
  if (Field.Type == ctWideMemo) return Accessor.GetWideMemo(Field.Column, Text, MaxLength);
  std::string ansi;
  const TKdbResult read = Accessor.GetMemo(Field.Column, ansi, MaxLength);
  // The conversion runs even when the read failed, so callers must test the returned status before
  // they use Text.
  Text = AnsiToWide(ansi);
  return read;
}

// The bytes of a file; false when it cannot be read.
bool ReadFileBytes(const std::string& Name, std::string& Data) {
  const TFileHandle handle = SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting);
  if (handle == InvalidFileHandle) return false;
  int64_t size = 0;
  // SysReadAt takes and returns a 32-bit count, so a file of INT32_MAX bytes or more is refused
  // instead of being read in part.
  bool ok = SysGetFileSize(handle, size) && size >= 0 && size < INT32_MAX;
  if (ok) {
    Data.assign(size_t(size), '\0');
    // An empty file succeeds without a read; otherwise a short read counts as failure.
    ok = size == 0 || SysReadAt(handle, Data.data(), int32_t(size), 0) == int32_t(size);
  }
  SysCloseFile(handle);
  return ok;
}

// Creates the file or replaces its content. An empty Data is valid and leaves a file of zero
// bytes, which CopyBlob uses to prepare its target.
bool WriteFileBytes(const std::string& Name, std::string_view Data) {
  const TFileHandle handle =
      SysOpenFile(Name, TFileAccess::Write, TFileShare::DenyWrite, TFileDisposition::CreateAlways);
  if (handle == InvalidFileHandle) return false;
  const bool ok = Data.empty() || SysWriteAt(handle, Data.data(), int32_t(Data.size()), 0) == int32_t(Data.size());
  // The close stands first in the condition so that it also runs after a failed write. A failing
  // close makes the whole write fail.
  return SysCloseFile(handle) && ok;
}

// Reads the word low byte first: the bytes 0A 00 give 10. The casts to uint8_t keep bytes from
// 0x80 up from turning negative. Data shorter than two bytes gives 0, which is even and so does
// not count as a link.
uint16_t TypeWordOf(const std::string& Data) {
  return Data.size() < 2 ? 0 : uint16_t(uint8_t(Data[0]) | (uint8_t(Data[1]) << 8));
}

// A linked file name made absolute against the table's folder.
std::string LinkedFilePath(TKdbRelation& Relation, const std::string& Name) {
  // Only a TKdbTable has a base directory; for another kind of relation the name is returned as
  // stored.
  auto* stored = dynamic_cast<TKdbTable*>(&Relation);
  return stored ? ExpandRelativePath(stored->GetBaseDirectory(0), Name) : Name;
}

// --- Memos ---------------------------------------------------------------------------

// Cancels the edit a routine started itself unless it was posted, so that
// neither the edit nor its record lock outlives a failure.
class TOwnEdit {
public:
  TOwnEdit() = default;
  TOwnEdit(const TOwnEdit&) = delete;
  TOwnEdit& operator=(const TOwnEdit&) = delete;
  ~TOwnEdit() {
    if (!FAccessor) return;
    try {
      FAccessor->Cancel();
    } catch (...) {  // a destructor lets nothing escape
    }
  }
  // Starts the edit of the accessor's current record; its result.
  TKdbResult Start(TKdbAccessor& Accessor) {
    const TKdbResult edit = Accessor.ModifyRecord();
    // The accessor is remembered only after success, so an edit that never began is not cancelled.
    if (edit >= 0) FAccessor = &Accessor;
    return edit;
  }
  bool Started() const { return FAccessor != nullptr; }
  // Posts the edit; after a failure the destructor cancels it.
  TKdbResult Post() {
    // Needs a successful Start before it, because FAccessor is used without a check.
    const TKdbResult posted = FAccessor->Post();
    if (posted >= 0) FAccessor = nullptr;
    return posted;
  }

private:
  // Null means there is nothing to cancel: no edit was started, or it has been posted.
  TKdbAccessor* FAccessor = nullptr;
};

// A text file open for reading, closed on every path: by Close, whose
// failure is raised, or when it goes.
class TTextFileReader {
public:
  explicit TTextFileReader(const std::string& Name) : FHandle(OpenTextFile(Name, EasyFileBytes, EasyFileRead)) {}
  TTextFileReader(const TTextFileReader&) = delete;
  TTextFileReader& operator=(const TTextFileReader&) = delete;
  ~TTextFileReader() {
    if (FHandle == 0) return;
    try {
      CloseTextFile(FHandle);
    } catch (...) {  // a destructor lets nothing escape
    }
  }
  // The whole text; closes the file.
  std::u16string ReadAll() {
    // If this read raises, FHandle is still set and the destructor closes the file.
    std::u16string text = ReadTextFile(FHandle, INT32_MAX);
    const int32_t handle = FHandle;
    // Cleared before the close, so that a close that raises is not repeated by the destructor.
    FHandle = 0;
    CloseTextFile(handle);
    return text;
  }

private:
  int32_t FHandle;
};

// Mode 0, the default, appends the file's text to the memo, and another mode replaces it: memo
// "ab" and file "cd" give "abcd" or "cd". An empty file name stands for an empty text, so with a
// mode other than 0 it empties the memo. Engine failures come back as positive codes, file
// failures are raised as errors.
void ReadMemo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  std::u16string fileName;
  int64_t mode = 0;
  if (!ReadFieldList(Api, true, field, {TextArg(fileName), IntArg(mode, 0)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  if (accessor->RecNo() < 0) return SetIntResult(Result, KdbErrorRecordNotFound);
  // Lives until the routine returns, so each early return below, such as after an unreadable file,
  // also ends an edit started here.
  TOwnEdit edit;
  // An edit is started only when the caller has none open. In an edit or insert of the caller's,
  // the routine works within that one and does not cancel it on failure.
  if (accessor->State() == KdbStateBrowse && accessor->RecNo() > 0)
    if (const TKdbResult started = edit.Start(*accessor); started < 0) return SetIntResult(Result, -started);
  std::u16string text;
  if (!fileName.empty()) {
    // Opening, reading and closing can each raise an engine error, which becomes the error of the
    // routine.
    try {
      TTextFileReader file(WideToAnsi(fileName));
      text = file.ReadAll();
    } catch (const EKdbEngine& e) {
      Api.Fail(e.ErrorCode, e.Description);
      return;
    }
  }
  TKdbResult status = 0;
  if (mode == 0) {
    // The old memo is read after the edit has begun, so the text is appended to the record as it
    // stands under that edit.
    std::u16string memo;
    status = ReadMemoText(*accessor, field, memo);
    text = memo + text;
  }
  if (status >= 0)
    status = field.Type == ctWideMemo ? accessor->SetWideMemo(field.Column, text)
                                      : accessor->SetMemo(field.Column, WideToAnsi(text));
  if (status >= 0) {
    // An edit started here is posted. During the caller's insert the value only waits in the
    // accessor, because the new record is written by the caller's post. In the remaining states
    // the current record is written at once.
    if (edit.Started()) status = edit.Post();
    else if (accessor->State() != KdbStateInsert) status = accessor->WriteRecord(accessor->RecNo());
  }
  // Engine codes are negative, so a post failing with -104 gives the result 104.
  SetIntResult(Result, status < 0 ? -status : 0);
}

// Writes the memo as ANSI text, a WideMemo too, and returns the status of SaveLineText.
void CopyMemo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  std::u16string fileName;
  int64_t charSet = 0;
  if (!ReadFieldList(Api, true, field, {TextArg(fileName), IntArg(charSet, 0)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  std::u16string text;
  // The negative engine code is returned as it is, unlike in ReadMemo, which turns the sign.
  if (const TKdbResult read = ReadMemoText(*accessor, field, text); read < 0) return SetIntResult(Result, read);
  SetIntResult(Result, SaveLineText(WideToAnsi(fileName), WideToAnsi(text)));
}

// Returns the start of the memo. With a memo of 1000 characters, no length gives 255 of them, 3
// gives three, and 0 or a negative length gives the whole text.
void MemoStr(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  int64_t length = MemoStrDefault;
  if (!ReadFieldList(Api, true, field, {IntArg(length, MemoStrDefault)})) return;
  // Set before the pass check, so that a pass that does not execute still gets a result of type
  // text.
  SetTextResult(Result, u"");
  Api.MarkVolatile();
  if (!Api.IsExecutionPass()) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  std::u16string text;
  if (!Api.TakeEngineResult(ReadMemoText(*accessor, field, text))) return;
  // The length counts UTF-16 units, as the text has already been converted from ANSI where needed.
  if (length >= 1 && text.size() > size_t(length)) text.resize(size_t(length));
  SetTextResult(Result, std::move(text));
}

// Takes the length from the sizes the relation reports for the record buffer, without going
// through ReadMemoText.
void MemoLen(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  if (!ReadFieldList(Api, true, field)) return;
  SetIntResult(Result, 0);
  Api.MarkVolatile();
  if (!Api.IsExecutionPass()) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  TKdbResult loaded = 0;
  TKdbBytes record = accessor->GetRecordBuffer(&loaded);
  // The load status must be tested before the buffer is used for the sizes below.
  if (!Api.TakeEngineResult(loaded)) return;
  TKdbRelation& relation = *accessor->GetRelation();
  // A WideMemo is measured as a blob, in bytes; two bytes make one UTF-16 unit, so 4 bytes give
  // the length 2.
  if (field.Type == ctMemo) SetIntResult(Result, relation.GetMemoSizeOf(record, field.Column));
  else SetIntResult(Result, relation.GetBlobSizeOf(record, field.Column) / 2);
}

// Leaves the whole conversion to the host, whose return value becomes the result. The record is
// not read here; the host receives the table and column numbers.
void Memo2Html(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  std::u16string fileName, baseUrl, first, fallback, back;
  if (!ReadFieldList(Api, true, field,
                     {TextArg(fileName), TextArg(baseUrl), TextArg(first), TextArg(fallback), TextArg(back)}) ||
      !Api.ActVolatile(Result, 0))
    return;
  const TKdbHostHooks& hooks = Api.HostHooks();
  // Without a host function the preset result 0 stays.
  if (!hooks.MemoToHtml) return;
  // The hook takes the texts in another order than the script: back, fallback and first come
  // before the base URL, after a fixed empty text.
  SetIntResult(Result, hooks.MemoToHtml(field.Table, field.Column, fileName, u"", back, fallback, first, baseUrl));
}

// --- Blobs ---------------------------------------------------------------------------

void CopyBlob(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // Results: 0 for success or a blob without a type word, -2 when the linked file cannot be
  // copied, -3 when the target cannot be written, and the negative engine code when the blob
  // cannot be read.
  TKdbFieldArg field;
  std::u16string fileName;
  if (!ReadFieldList(Api, false, field, {TextArg(fileName)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  std::string data;
  if (const TKdbResult read = accessor->GetBlob(field.Column, data); read < 0) return SetIntResult(Result, read);
  // Without a complete type word there is no content to copy, so no target file is created.
  if (data.size() < 2) return;
  const std::string target = WideToAnsi(fileName);
  const uint16_t typeWord = TypeWordOf(data);
  if (typeWord % 2 == 1) {
    const std::string linked = LinkedBlobFileName(data);
    // Creating the target empty first tells a target that cannot be written (-3) from a copy that
    // fails (-2).
    if (!WriteFileBytes(target, {})) return SetIntResult(Result, -3);
    if (CopyDiskFile(LinkedFilePath(*accessor->GetRelation(), linked), target) != 0) SetIntResult(Result, -2);
  } else if (!WriteFileBytes(target, std::string_view(data).substr(2))) {
    // The type word is not part of the file, so the data written starts at byte 2.
    SetIntResult(Result, -3);
  }
}

// Sets an empty value that reaches the record only with the caller's post. The target check
// refuses the call outside an edit of the record.
void ClearBlob(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  if (!ReadFieldList(Api, false, field) || !Api.ActVolatile(Result, 0)) return;
  if (TKdbAccessor* accessor = FieldAccessor(Api, field); accessor && CheckPendingValueTarget(Api, *accessor))
    Api.TakeEngineResult(accessor->SetBlob(field.Column, {}));
}

// Stores only the kind and name of the file, not its content. It writes the record itself, so
// unlike EmbedBlob it needs no edit opened by the caller.
void LinkBlob(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  std::u16string fileName;
  int64_t format = 0;
  if (!ReadFieldList(Api, false, field, {TextArg(fileName), IntArg(format, 0)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  // 105 although the record is not being edited: programs test this status.
  if (accessor->RecNo() < 1 || accessor->RecNo() > accessor->GetRelation()->GetRecordCount())
    return SetIntResult(Result, KdbErrorRecordInEdit);
  const std::string name = WideToAnsi(fileName);
  // Format 0 means the kind is derived from the file name.
  if (format == 0) format = GetMediaFileType(name);
  if (format <= 0 || format > 0x7FFF) {
    // The error is only returned as a status, with the file name as its detail; EmbedBlob raises
    // the same code.
    SetIntResult(Result, KdbErrorBlobFileOpen);
    Api.SetErrorDetail(fileName);
    return;
  }
  if (const TKdbResult stored = accessor->SetBlob(field.Column, MakeLinkedBlob(uint8_t(format), name)); stored < 0)
    return SetIntResult(Result, -stored);
  Api.TakeEngineResult(accessor->WriteRecord(accessor->RecNo()));
}

// Puts the file's bytes behind a type word and returns how many bytes the file had. The value
// waits for the caller's post, hence the check for an open edit.
void EmbedBlob(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  std::u16string fileName;
  int64_t format = 0;
  if (!ReadFieldList(Api, false, field, {TextArg(fileName), IntArg(format, 0)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor || !CheckPendingValueTarget(Api, *accessor)) return;
  // An empty name clears the blob and leaves the result at 0.
  if (fileName.empty()) {
    Api.TakeEngineResult(accessor->SetBlob(field.Column, {}));
    return;
  }
  const std::string name = WideToAnsi(fileName);
  if (format == 0) format = GetMediaFileType(name);
  std::string bytes;
  // The upper limit keeps format * 2 within 16 bits: 0x7FFF gives 0xFFFE. The file is read only
  // when the format has passed.
  if (format <= 0 || format > 0x7FFF || !ReadFileBytes(name, bytes)) {
    Api.Fail(KdbErrorBlobFileOpen, fileName);
    SetIntResult(Result, KdbErrorBlobFileOpen);
    return;
  }
  std::string data(2, '\0');
  // Low byte first, as TypeWordOf reads it: format 5 becomes 10, stored as 0A 00. Doubling makes
  // the word even, which marks the data as embedded.
  data[0] = char(uint8_t(format * 2));
  data[1] = char(uint8_t((format * 2) >> 8));
  data += bytes;
  if (Api.TakeEngineResult(accessor->SetBlob(field.Column, data))) SetIntResult(Result, int64_t(bytes.size()));
}

// Subtracts the type word from the stored size. A blob with only a type word therefore gives 0,
// and an empty one gives -2, which lets a program tell the two apart.
void BlobSize(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  if (!ReadFieldList(Api, false, field)) return;
  SetIntResult(Result, 0);
  Api.MarkVolatile();
  TKdbAccessor* accessor = field.Linked ? FieldAccessor(Api, field) : Api.GetAccessor(field.Table);
  if (accessor && accessor->GetRelation()) SetIntResult(Result, accessor->GetBlobSize(field.Column) - 2);
}

// Returns the full path for a link and an empty text for embedded or missing data. It does not
// test whether the file exists.
void GetLinkedFile(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  if (!ReadFieldList(Api, false, field)) return;
  SetTextResult(Result, u"");
  Api.MarkVolatile();
  if (!Api.IsExecutionPass()) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  std::string data;
  if (!Api.TakeEngineResult(accessor->GetBlob(field.Column, data))) return;
  if (data.size() >= 2 && TypeWordOf(data) % 2 == 1)
    SetTextResult(Result, AnsiToWide(LinkedFilePath(*accessor->GetRelation(), LinkedBlobFileName(data))));
}

// Result 0 means played or not a wave sound, 254 that there is no host function or that it failed,
// and 255 that the blob could not be read.
void PlaySound(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbFieldArg field;
  if (!ReadFieldList(Api, false, field) || !Api.ActVolatile(Result, 0)) return;
  TKdbAccessor* accessor = FieldAccessor(Api, field);
  if (!accessor) return;
  std::string data;
  if (accessor->GetBlob(field.Column, data) < 0) return SetIntResult(Result, 255);
  const uint16_t typeWord = TypeWordOf(data);
  // Rounding up before halving brings both forms to the media kind: 5 and 6 give 3, while 10 gives
  // 5 and ends here with result 0.
  if ((typeWord + 1) / 2 != MediaWav) return;
  const bool embedded = typeWord % 2 == 0;
  // The host gets the sound bytes themselves when embedded and a file path when linked; the flag
  // tells it which one it has.
  const std::string sound =
      embedded ? data.substr(2) : LinkedFilePath(*accessor->GetRelation(), LinkedBlobFileName(data));
  const TKdbHostHooks& hooks = Api.HostHooks();
  const int32_t played = hooks.PlaySound ? hooks.PlaySound(sound, embedded) : 254;
  SetIntResult(Result, played == 0 ? 0 : 254);
}

// --- The RAM text, the clipboard and files ---------------------------------------------

void Subst(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // Has two forms, told apart by the type of the second argument: a text is the replacement
  // itself, while a number names a table whose column supplies the replacement.
  std::u16string old;
  TKdbVariant second;
  // The second argument is read with its own type, and the list stays open because the arguments
  // after it depend on that type.
  if (!Api.ReadFirstArgs({TextArg(old), ValueArg(second, KdbVtDefinition)})) return;
  SetIntResult(Result, 0);
  if (second.VType == KdbVtString) {
    int64_t mode = 0;
    if (!Api.ReadMoreArgs({IntArg(mode, 0)})) return;
    if (Api.IsExecuting()) SetIntResult(Result, RamTextReplace(old, second.Text, int32_t(mode)));
    return;
  }
  IKdbSolverServices& solver = Api.SolverServices();
  // Checked before the cast, so that a value that does not fit an integer is reported with both
  // type names.
  if (!solver.IsTypeCompatible(KdbVtInteger, second.VType, Api.StrictTyping())) {
    Api.Fail(KdbErrorTypeMismatch, EasyTypeName(second.VType) + u"->" + EasyTypeName(KdbVtInteger));
    return;
  }
  solver.CastValue(second, second, false, KdbVtInteger);
  int64_t column = 0, mode = 0;
  if (!Api.ReadMoreArgs({IntArg(column), IntArg(mode, 0)}) || !Api.IsExecuting()) return;
  const int64_t table = second.VInteger;
  TKdbLocalSession* session = Api.LocalSession();
  // The range is tested first, because the number is then narrowed to 16 bits.
  TKdbAccessor* accessor = table >= 1 && table <= 254 ? Api.GetAccessor(int16_t(table)) : nullptr;
  if (!session || !accessor || !session->RelationExists(int32_t(table))) return SetIntResult(Result, -2);
  TKdbRelation& relation = *accessor->GetRelation();
  // Column numbers start at 1, and the type lookup below relies on a valid one. An unknown table
  // gives -2, an unknown column -3.
  if (column < 1 || column > relation.GetColumnCount()) return SetIntResult(Result, -3);
  const TKdbFieldArg field(int16_t(table), int16_t(column), relation.GetColumnType(int32_t(column)));
  std::u16string text;
  TKdbResult read = 0;
  // Memo text is held apart from plain fields and needs its own reader; other columns are taken in
  // their text form.
  if (field.Type == ctMemo || field.Type == ctWideMemo) read = ReadMemoText(*accessor, field, text);
  else read = accessor->GetFieldAsWideString(field.Column, text);
  if (read < 0) return SetIntResult(Result, read);
  SetIntResult(Result, RamTextReplace(old, text, 0));
}

// Shared body of the two routines below; the flag chooses the direction.
void ClipboardCopy(TKdbRoutineApi& Api, TKdbVariant& Result, bool ToClipboard) {
  if (!Api.ReadNoArgs() || !Api.ActVolatile(Result, 0)) return;
  if (ToClipboard) RamTextToClipboard();
  else RamTextFromClipboard();
}

void Text2Clip(TKdbRoutineApi& A, TKdbVariant& R) { ClipboardCopy(A, R, true); }
void Clip2Text(TKdbRoutineApi& A, TKdbVariant& R) { ClipboardCopy(A, R, false); }

void DbfToDat(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string dbase, table;
  if (!Api.ReadArgs({TextArg(dbase), TextArg(table)}) || !Api.ActVolatile(Result, 0)) return;
  TKdbLocalSession* session = Api.LocalSession();
  // Without a local session nothing is imported and the result stays 0.
  if (!session) return;
  // A result other than 0 means failure, and the error the engine has stored is then raised.
  if (ImportTableFromDbf(session->GetSessionNo(), WideToAnsi(dbase), WideToAnsi(table), {}, DbfImportLevel) != 0)
    Api.FailStoredByEngine();
}

}  // namespace

// Builds type word, name length and name, both numbers low byte first. Kind 5 with "p.gif" gives
// 09 00 05 00 and the five letters.
std::string MakeLinkedBlob(uint8_t Kind, const std::string& FileName) {
  const uint16_t typeWord = uint16_t(Kind * 2 - 1);
  // Cut to 65535 bytes, the most the 16-bit length can express.
  const std::string name = FileName.substr(0, 0xFFFF);
  std::string data;
  data.push_back(char(uint8_t(typeWord)));
  data.push_back(char(uint8_t(typeWord >> 8)));
  data.push_back(char(uint8_t(name.size())));
  data.push_back(char(uint8_t(name.size() >> 8)));
  return data + name;
}

std::string LinkedBlobFileName(const std::string& Data) {
  // Four bytes are the type word and the length; with fewer there is no name to find.
  if (Data.size() < 4 || TypeWordOf(Data) % 2 == 0) return {};
  const size_t length = uint8_t(Data[2]) | (uint8_t(Data[3]) << 8);
  // The stored length is limited to the bytes present, so damaged data gives a shorter name
  // instead of a read past the end.
  return Data.substr(4, std::min(length, Data.size() - 4));
}

// Ties each routine code to its function. A new routine needs a row here to be reachable through
// the table.
void RegisterMemoRoutines() {
  using TMisc = TKdbMiscCode;
  static constexpr TKdbRoutineEntry Routines[] = {
      {TMisc::ReadMemo, ReadMemo},
      {TMisc::CopyMemo, CopyMemo},
      {TMisc::CopyBlob, CopyBlob},
      {TMisc::ClearBlob, ClearBlob},
      {TMisc::PlaySound, PlaySound},
      {TMisc::LinkBlob, LinkBlob},
      {TMisc::MemoStr, MemoStr},
      {TMisc::Memo2Html, Memo2Html},
      {TMisc::Text2Clip, Text2Clip},
      {TMisc::Clip2Text, Clip2Text},
      {TMisc::MemoLen, MemoLen},
      {TMisc::EmbedBlob, EmbedBlob},
      {TMisc::BlobSize, BlobSize},
      {TMisc::Subst, Subst},
      {TMisc::GetLinkedFile, GetLinkedFile},
      {TMisc::DbfToDat, DbfToDat},
  };
  RegisterBuiltinRoutines(Routines);
}
