/*
 * Writes compiled modules and procedures, with their local variable definitions and report blocks,
 * to a RAM file and reads them back. Fields have no tags, so each load must read exactly the order
 * and widths its save wrote. Loaders answer false or null on failure and leave the reason in the
 * shared RAM file status. Definition lists are used by modules and procedures alike and end with
 * an empty name. Procedures also stamp their code bodies and keep sets of local variable slots for
 * reuse; neither is part of the stored record.
 */
#include "language/values/KdbEasyUnit.h"

#include <atomic>
#include <cstring>

#include "foundation/Memory.h"

namespace {

constexpr uint16_t DamagedUnitStatus = 2;

// Returns false so that a loader can set the status and fail in one statement.
bool Damaged() {
  SetRamFileStatus(DamagedUnitStatus);
  return false;
}

// The engine value of a report block: type at 8, payload at 16; the text
// and interface references (0 and 4) are written as 0 and never read.
void WriteReportValue(uint8_t* Bytes, const TKdbVariant& Value) {
  TcvMemory::WriteInt16(Bytes, 8, Value.VType);
  switch (Value.VType) {
    case KdbVtInteger:
      TcvMemory::WriteInt64(Bytes, 16, Value.VInteger);
      break;
    case KdbVtReal:
      TcvMemory::WriteDouble(Bytes, 16, Value.VReal);
      break;
    case KdbVtTime:
      TcvMemory::WriteInt64(Bytes, 16, Value.VTicks);
      break;
    case KdbVtDate:
      TcvMemory::WriteInt64(Bytes, 16, Value.VDayNo);
      break;
    case KdbVtDateTime:
      TcvMemory::WriteInt32(Bytes, 16, Value.VTimeStamp.Date);
      TcvMemory::WriteInt32(Bytes, 20, Value.VTimeStamp.Time);
      break;
    // String, null and other remaining types leave only their type. Their payload stays zero
    // because SaveReportBlock clears the buffer first.
    default:
      if (IsObjectTypeId(Value.VType)) TcvMemory::WriteInt32(Bytes, 16, Value.VObject);
      break;
  }
}

// The counterpart of WriteReportValue. A String comes back as the empty text and an OleObject
// without its interface, since neither content is stored. An unknown type gives a cleared value
// and does not make the load fail.
void ReadReportValue(const uint8_t* Bytes, TKdbVariant& Value) {
  TKdbValueType type = TcvMemory::ReadInt16(Bytes, 8);
  switch (type) {
    case KdbVtInteger:
      KdbVarSetInt(Value, false, TcvMemory::ReadInt64(Bytes, 16));
      break;
    case KdbVtReal:
      KdbVarSetReal(Value, false, TcvMemory::ReadDouble(Bytes, 16));
      break;
    case KdbVtString:
      KdbVarSetString(Value, u"", false);
      break;
    case KdbVtTime:
      KdbVarSetTime(Value, TcvMemory::ReadInt64(Bytes, 16));
      break;
    case KdbVtDate:
      KdbVarSetDate(Value, TcvMemory::ReadInt64(Bytes, 16));
      break;
    case KdbVtDateTime: {
      TKdbTimeStamp stamp;
      stamp.Date = TcvMemory::ReadInt32(Bytes, 16);
      stamp.Time = TcvMemory::ReadInt32(Bytes, 20);
      KdbVarSetDateTime(Value, stamp);
      break;
    }
    case KdbVtOleObject:
      KdbVarSetOleObject(Value, nullptr, false);
      break;
    case KdbVtNull:
      KdbVarSetNull(Value);
      break;
    default:
      if (IsObjectTypeId(type))
        KdbVarSetObject(Value, type, TcvMemory::ReadInt32(Bytes, 16), false);
      else
        KdbVarClear(Value);
      break;
  }
}

void SaveReportBlock(TRamFile& F, const TKdbReportBlock& Block) {
  // Zeroed because WriteReportValue skips bytes that a type does not use; without it, stack
  // contents would reach the file.
  uint8_t bytes[KdbReportBlockSize] = {};
  std::memcpy(bytes, Block.Settings.data(), KdbReportSettingsSize);
  WriteReportValue(bytes + KdbReportSettingsSize, Block.Value);
  RamFileWrite(F, bytes, KdbReportBlockSize);
}

bool LoadReportBlock(TRamFile& F, TKdbReportBlock& Block) {
  uint8_t bytes[KdbReportBlockSize] = {};
  RamFileRead(F, bytes, KdbReportBlockSize);
  // Checked before anything is copied, so a failed read leaves Block as it was.
  if (RamFileStatus() != 0) return false;
  std::memcpy(Block.Settings.data(), bytes, KdbReportSettingsSize);
  ReadReportValue(bytes + KdbReportSettingsSize, Block.Value);
  return true;
}

// Whether a stored definition is one a compiler could have made.
bool IsPossibleDefinition(const TKdbLocalVarDef& Def) {
  switch (Def.Kind) {
    case KdbVarKindScalar:
    case KdbVarKindStatistic:
      return IsScalarVariableType(Def.LanguageType);
    case KdbVarKindArray:
      // The descriptor later determines how much storage is made, so its sizes must agree with its
      // bounds and element type.
      return CheckArrayDescriptor(Def.LanguageType, Def.Descriptor) == 0;
    case KdbVarKindFormula:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CopyReportBlock(TKdbReportBlock& Dest, const TKdbReportBlock& Source) {
  Dest.Settings = Source.Settings;
  KdbVarCopy(Dest.Value, Source.Value);
}

// ---------------------------------------------------------------------------
// Definition lists

void AddLocalVarDef(TKdbLocalVarDefs& List, std::string_view Name, const TKdbArrayDescriptor& Descriptor,
                    const TKdbByteSet& TableSet, uint8_t Flags, uint16_t Kind, uint16_t LanguageType) {
  // The first definition of a name wins; a repeat is ignored without notice, even with another
  // type. Name must not be empty, because an empty name marks the end of a saved list.
  if (FindLocalVarDef(List, Name) >= 0) return;
  TKdbLocalVarDef def;
  def.Name = Name;
  def.LanguageType = LanguageType;
  def.Kind = Kind;
  def.Flags = Flags;
  def.TableSet = TableSet;
  if (Kind == KdbVarKindArray) def.Descriptor = Descriptor;
  List.push_back(std::move(def));
}

// Names are compared byte for byte, so case matters. Gives the position in List, or -1.
int32_t FindLocalVarDef(const TKdbLocalVarDefs& List, std::string_view Name) {
  for (size_t i = 0; i < List.size(); ++i)
    if (List[i].Name == Name) return static_cast<int32_t>(i);
  return -1;
}

void SaveLocalVarDefs(TRamFile& F, const TKdbLocalVarDefs& List) {
  for (const TKdbLocalVarDef& def : List) {
    RamFileWriteString(F, def.Name);
    RamFileWriteWord(F, def.LanguageType);
    RamFileWriteWord(F, def.Kind);
    RamFileWriteByte(F, def.Flags);
    RamFileWrite(F, def.TableSet.data(), static_cast<int32_t>(def.TableSet.size()));
    // Only arrays have a descriptor in the record. Kind is written earlier, so the loader knows by
    // then whether 52 more bytes follow.
    if (def.Kind == KdbVarKindArray) RamFileWriteArrayDescriptor(F, def.Descriptor);
  }
  RamFileWriteString(F, "");
}

bool LoadLocalVarDefs(TRamFile& F, TKdbLocalVarDefs& List) {
  // Definitions collect here and replace List only after the end mark, so a failure leaves the
  // caller's list untouched.
  TKdbLocalVarDefs loaded;
  for (;;) {
    TKdbLocalVarDef def;
    if (!RamFileReadText(F, def.Name, RamFileCapacity)) return false;
    if (def.Name.empty()) break;
    // Tested after the end mark, so a list of exactly KdbMaxLocalVarDefs entries still loads.
    if (static_cast<int32_t>(loaded.size()) >= KdbMaxLocalVarDefs) return Damaged();
    def.LanguageType = RamFileReadWord(F);
    def.Kind = RamFileReadWord(F);
    def.Flags = RamFileReadByte(F);
    RamFileRead(F, def.TableSet.data(), static_cast<int32_t>(def.TableSet.size()));
    if (def.Kind == KdbVarKindArray) RamFileReadArrayDescriptor(F, def.Descriptor);
    // One test covers all the reads of this entry, and it must come before the fields are judged:
    // after a failed read their values mean nothing.
    if (RamFileStatus() != 0) return false;
    if (!IsPossibleDefinition(def)) return Damaged();
    loaded.push_back(std::move(def));
  }
  List = std::move(loaded);
  return true;
}

// ---------------------------------------------------------------------------
// Module records

void SaveEasyUnit(TRamFile& F, const TKdbEasyUnit& Unit) {
  RamFileWriteString(F, Unit.Name);
  RamFileWriteString(F, Unit.FileName);
  RamFileWriteByte(F, Unit.Kind);
  SaveReportBlock(F, Unit.ReportBlock);
  RamFileWrite(F, Unit.Settings.data(), KdbModuleSettingsSize);
  RamFileWrite(F, Unit.PageSettings.data(), KdbPageSettingsSize);
  SaveLocalVarDefs(F, Unit.LocalDefs);
}

// Fills Unit in place, so after a failure it may hold a mixture of old and new fields. State
// becomes KdbModuleCompiled only once the whole record has been read.
bool LoadEasyUnit(TRamFile& F, TKdbEasyUnit& Unit) {
  if (!RamFileReadText(F, Unit.Name, KdbMaxModuleNameLength) ||
      !RamFileReadText(F, Unit.FileName, KdbMaxModuleNameLength))
    return false;
  // The two texts are not in the record; leftovers from the unit's previous contents must not stay
  // beside the loaded code.
  Unit.FirstText.clear();
  Unit.SecondText.clear();
  Unit.Kind = RamFileReadByte(F);
  if (!LoadReportBlock(F, Unit.ReportBlock)) return false;
  RamFileRead(F, Unit.Settings.data(), KdbModuleSettingsSize);
  RamFileRead(F, Unit.PageSettings.data(), KdbPageSettingsSize);
  if (RamFileStatus() != 0 || !LoadLocalVarDefs(F, Unit.LocalDefs)) return false;
  Unit.State = KdbModuleCompiled;
  return true;
}

// ---------------------------------------------------------------------------
// TKdbEasyProc

TKdbEasyProc::TKdbEasyProc(std::string_view Name, uint16_t Module) : FName(Name), FModule(Module) {}

namespace {
// One counter for all procedures, so a stamp identifies a body across procedures as well as within
// one. The first stamp given is 1.
std::atomic<uint64_t> BodyStamps{0};
}  // namespace

void TKdbEasyProc::SetNumberBody(std::string Code) {
  FNumberBody = std::move(Code);
  FNumberBodyStamp = ++BodyStamps;
}

// Renews the same stamp as SetNumberBody, so a change to either kind of body shows in
// FNumberBodyStamp.
void TKdbEasyProc::SetGuardedBody(std::string Guard, std::string Body) {
  FGuardCode = std::move(Guard);
  FGuardedBody = std::move(Body);
  FNumberBodyStamp = ++BodyStamps;
}

// Hands out Count neighbouring slots, or null when Count is not positive or MaxKeptSets sets are
// already in use. With Count 3 and one set in use, end is 6, the result points at slot 3 and
// FKeptSets becomes 2.
std::unique_ptr<TKdbSingleVariable>* TKdbEasyProc::KeepLocalsAnew(int32_t Count) {
  if (Count <= 0) return nullptr;
  // Sets lie back to back at multiples of Count, so sets of another size cannot stay.
  if (Count != FKeptCount) {
    DropKeptLocals();
    FKeptCount = Count;
  }
  if (FKeptSets >= MaxKeptSets) return nullptr;
  const size_t end = size_t(FKeptSets + 1) * size_t(Count);
  // Growing may move the slots, so a pointer from an earlier call must not be used afterwards. The
  // variables themselves do not move.
  if (FKept.size() < end) FKept.resize(end);
  return FKept.data() + size_t(FKeptSets++) * size_t(Count);
}

// Frees the variables but keeps the slots, so later sets of the same size need no new allocation.
void TKdbEasyProc::DropKeptLocals() {
  const size_t held = size_t(FKeptSets) * size_t(FKeptCount);
  for (size_t i = 0; i < held; ++i) FKept[i].reset();
  FKeptSets = 0;
}

void TKdbEasyProc::SetStrictTyping(bool On) {
  FFlags = On ? (FFlags | KdbProcStrictTyping) : (FFlags & ~KdbProcStrictTyping);
}

// The module number is written as one byte, so only 0 to 255 come back unchanged. Code bodies and
// kept locals are not saved.
void TKdbEasyProc::SaveToStream(TRamFile& F) const {
  RamFileWriteString(F, FName);
  RamFileWriteWord(F, FFlags);
  RamFileWriteByte(F, static_cast<uint8_t>(FModule));
  RamFileWriteInt32(F, FCodePos);
  RamFileWriteWord(F, static_cast<uint16_t>(FParamCount));
  RamFileWriteWord(F, static_cast<uint16_t>(FResultType));
  SaveLocalVarDefs(F, FLocalDefs);
}

std::unique_ptr<TKdbEasyProc> TKdbEasyProc::CreateFromStream(TRamFile& F) {
  std::string name;
  if (!RamFileReadText(F, name, RamFileCapacity)) return nullptr;
  uint16_t flags = RamFileReadWord(F);
  uint16_t module = RamFileReadByte(F);
  auto proc = std::make_unique<TKdbEasyProc>(name, module);
  proc->FFlags = flags;
  proc->FCodePos = RamFileReadInt32(F);
  // The cast through 16 signed bits restores negative numbers: -1 is stored as 65535 and must not
  // return as that.
  proc->FParamCount = static_cast<int16_t>(RamFileReadWord(F));
  proc->FResultType = static_cast<int16_t>(RamFileReadWord(F));
  if (RamFileStatus() != 0 || !LoadLocalVarDefs(F, proc->FLocalDefs)) return nullptr;
  // The parameters are the first definitions: there cannot be more.
  if (proc->FCodePos < 0 || proc->FParamCount < 0 ||
      proc->FParamCount > static_cast<int32_t>(proc->FLocalDefs.size())) {
    // Sets the status so that the caller can tell why it received null; the partly filled
    // procedure is freed on return.
    Damaged();
    return nullptr;
  }
  return proc;
}
