/*
 * Runs a KestrelPL compile from a clean state and hands back its code, its table set and the
 * position where it stopped. Compile resets the members the compiling passes share, lets
 * CompileRange work on them and copies the results out; CompileCondition and SameCondition both go
 * through it. A failure is kept in FError by Fail and reported to the services once, at the end.
 * The look-ups answer with null, an empty set, -1 or false when the session or the compile-time
 * services are absent.
 */
#include "language/coder/KdbCoreCoder.h"

#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {
constexpr size_t kMaxErrorText = 255;

// What runs during a compile (a host's module check, an evaluation at
// compile time) may make another table the link model's primary table; the
// compile gives the model back as it found it.
class TPrimaryTableKeeper {
public:
  // Without a session there is nothing to restore, and the destructor does nothing.
  explicit TPrimaryTableKeeper(TKdbLocalSession* Session)
      : FSession(Session), FPrimary(Session ? Session->LinkModel().PrimaryTable() : 0) {}
  ~TPrimaryTableKeeper() {
    if (FSession && FSession->LinkModel().PrimaryTable() != FPrimary) FSession->LinkModel().SetPrimaryTable(FPrimary);
  }
  TPrimaryTableKeeper(const TPrimaryTableKeeper&) = delete;
  TPrimaryTableKeeper& operator=(const TPrimaryTableKeeper&) = delete;

private:
  TKdbLocalSession* FSession;
  int32_t FPrimary;
};

}  // namespace

TKdbCoreCoder::TKdbCoreCoder(TKdbServices& Services) : FServices(Services) {}

TKdbCoreCoder::~TKdbCoreCoder() = default;

std::unique_ptr<IKdbCoderServices> CreateKdbCoreCoder(TKdbServices& Services) {
  return std::make_unique<TKdbCoreCoder>(Services);
}

// --- Session ------------------------------------------------------------------

TKdbLocalSession* TKdbCoreCoder::Session() const { return GetLocalSession(FServices.SessionNo()); }

TKdbVariables* TKdbCoreCoder::Variables() const {
  // Null when the services hold another kind of variables object, so callers must test the result.
  return dynamic_cast<TKdbVariables*>(&FServices.Variables());
}

TKdbRelation* TKdbCoreCoder::Relation(int32_t TableNo) const {
  if (TableNo < 1 || TableNo > 254) return nullptr;
  TKdbLocalSession* session = Session();
  return session ? session->GetRelation(TableNo) : nullptr;
}

bool TKdbCoreCoder::StrictMode() const {
  return FCompileTime && FCompileTime->IsStrictTyping();
}

const TKdbByteSet& TKdbCoreCoder::SessionOpenTables() const {
  // Static, so that the returned reference stays valid when there is no session.
  static const TKdbByteSet none{};
  TKdbLocalSession* session = Session();
  return session ? session->GetOpenRelationSet() : none;
}

// --- Errors and small look-ups -----------------------------------------------------

void TKdbCoreCoder::ReportError(int32_t Code, const std::u16string& Text, int32_t Pos,
                                const std::u16string& SourceText) {
  const std::u16string argument = Text.substr(0, kMaxErrorText);
  FServices.SetErrorAt(Code, WideToAnsi(argument), false, WideToAnsi(SourceText), Pos);
}

int32_t TKdbCoreCoder::FindExternalCall(const std::string& Name) {
  return FCompileTime ? FCompileTime->FindExternalCall(Name) : -1;
}

bool TKdbCoreCoder::IsExternalCall(int32_t Number) {
  return FCompileTime && !FCompileTime->GetExternalCallName(Number).empty();
}

uint16_t TKdbCoreCoder::GetResultClassId() {
  return IsObjectTypeId(TKdbValueType(FCurrentType)) ? EasyTypeToClassId(FCurrentType) : 0;
}

// --- The seam -------------------------------------------------------------------------

TKdbResult TKdbCoreCoder::Compile(int32_t ClassId, int16_t TableNo, int32_t& Pos, const std::u16string& Text,
                                  TKdbByteSet& OutTableSet, TKdbCode& OutCode, const TKdbByteSet& OpenTables) {
  // Stands first so that its destructor puts the primary table back on each way out, after the
  // error report too.
  const TPrimaryTableKeeper keeper(Session());
  Code.clear();
  TableSet = {};
  FLinkTableSet = {};
  // The carry flag serves one compile: it is taken over here and cleared below, so it must be set
  // again before the next one that needs it.
  FEnumOpen = FEnumCarry;
  FServices.ClearError();
  FError = 0;
  ErrorText.clear();
  FBalancedUntil = 0;
  FNestedDepth = 0;
  Source = Text;
  Position = Pos < 1 ? 1 : Pos;
  CurrentTable = TableNo;
  FOpenTables = OpenTables;
  FClassId = ClassId;
  // 0 means no class and 32 is Object. An unknown class fails before any text is read. The end
  // passed to CompileRange is exclusive and counts from 1, so a text of 5 characters gives 6.
  if (ClassId != 0 && ClassId != 32 && !IsValidClassId(uint16_t(ClassId)))
    Fail(KdbErrorInvalidObject, std::u16string());
  else
    CompileRange(int32_t(Source.size()) + 1);
  FEnumCarry = false;
  // Handed out after a failure too, when the code may be unfinished; callers must look at the
  // result first.
  Pos = Position;
  OutCode = Code;
  OutTableSet = TableSet;
  if (FError == 0) return 0;
  ReportError(FError, ErrorText, Position, Source);
  return -FError;
}

TKdbResult TKdbCoreCoder::CompileCondition(int32_t ClassId, int16_t TableNo, const std::u16string& Text,
                                           TKdbByteSet& OutTableSet, TKdbCode& OutCode) {
  int32_t pos = 1;
  const TKdbByteSet open = SessionOpenTables();
  return Compile(ClassId, TableNo, pos, Text, OutTableSet, OutCode, open);
}

// Compares the byte codes, not the texts or the table sets. Each compile overwrites the coder's
// state, and when one fails its error stays recorded in the services.
bool TKdbCoreCoder::SameCondition(int16_t TableNo, const std::u16string& TextA, const std::u16string& TextB) {
  TKdbByteSet setA{}, setB{};
  TKdbCode codeA, codeB;
  // Codes of texts that fail are unfinished: two failures are not alike.
  if (CompileCondition(0, TableNo, TextA, setA, codeA) != 0) return false;
  if (CompileCondition(0, TableNo, TextB, setB, codeB) != 0) return false;
  return codeA == codeB;
}

bool TKdbCoreCoder::Fail(int32_t Error, const std::u16string& Argument) {
  // The first failure wins: after Fail(41) a later Fail(56) changes nothing, so callers up the
  // chain cannot cover the real cause. The false result lets a caller fail and return in one
  // statement.
  if (FError == 0) {
    FError = Error;
    ErrorText = Argument;
  }
  return false;
}

bool TKdbCoreCoder::Fail(int32_t Error, const std::string& Argument) { return Fail(Error, AnsiToWide(Argument)); }
