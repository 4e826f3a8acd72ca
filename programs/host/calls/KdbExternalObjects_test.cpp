/*
 * Drives the registration of host classes, their objects and their member calls through the public
 * calls. Every test starts from the class made by RegisterZaehler, whose calls end in Counter;
 * that records them in FCalls and works on FValue, so a test can set the value, run language text
 * and look at both. ExpectMembersBuiltFrom checks a registered class against a table built
 * directly, which shows whether a kept table differs from a fresh one. A successful class
 * registration gives an id from 1000 up, so 0 is no success there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/KdbCalls.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/calls/KdbExternalObjects.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/tests/support/LanguageCallsFixture.h"
#include "language/values/EasyClasses.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"

namespace {

// A member definition of a host table.
TMemberDefinition Member(uint16_t Number, const char* Name, const char* Params, uint16_t Flags,
                         const char* Result) {
  // Starting from zeros keeps each text terminated, as strncpy copies at most one byte less than
  // the array holds. Leftover bytes would also matter because kept tables are found by comparing
  // their bytes.
  TMemberDefinition d{};
  d.Number = Number;
  std::strncpy(d.Name, Name, sizeof(d.Name) - 1);
  std::strncpy(d.Alias, Name, sizeof(d.Alias) - 1);
  std::strncpy(d.Params, Params, sizeof(d.Params) - 1);
  d.Flags = Flags;
  std::strncpy(d.ResultType, Result, sizeof(d.ResultType) - 1);
  std::strncpy(d.Description, "Beschreibung", sizeof(d.Description) - 1);
  return d;
}

// What the member procedure was called with.
struct TMemberCall {
  int32_t Session;
  int32_t Operation;
  int32_t Member;
  int64_t Object;
};

class HostClassTest : public HostProcedureTest<HostClassTest, 1> {
public:
  // The class "Zaehler": property Wert (Integer), method Erhoehe(Um:
  // Integer), its calls going to Counter.
  TKdbResult RegisterZaehler() {
    const TMemberDefinition members[] = {Member(1, "Wert", "", EasyMemberProperty, "Integer"),
                                         Member(2, "Erhoehe", "Um: Integer", 0, "")};
    FClasses.push_back("Zaehler");
    return KdbRegisterClass(FSession, "Zaehler", "", 2, members, Counter);
  }

  // Reads answer the held value; writes and calls add their argument.
  static int16_t Counter(int32_t Session, int32_t Operation, int32_t MemberNo, uint8_t /*Flag*/, TUserStack* Stack) {
    // The procedure is static and gets no pointer to the test, so it reaches the running one
    // through Current.
    HostClassTest& t = *Current;
    // In the argument block slot 0 takes the result, slot 1 holds the object's handle and slot 2
    // the first argument. Recording comes before the throw below, so a failing call is counted as
    // well.
    t.FCalls.push_back({Session, Operation, MemberNo, Stack->Int64(1)});
    if (t.FThrow) throw std::runtime_error("Wirt kaputt");
    if (Operation == KdbMemberRead) {
      Stack->SetKind(0, UskInt64);
      Stack->SetInt64(0, t.FValue);
    } else if (MemberNo == 1) {
      // Assignments and method calls both arrive as KdbMemberWrite, so the member number has to
      // tell them apart: Wert := 41 replaces the value, Erhoehe(1) adds to it.
      t.FValue = Stack->Int64(2);
    } else {
      t.FValue += Stack->Int64(2);
    }
    return 0;
  }

  std::vector<TMemberCall> FCalls;
  int64_t FValue = 0;
  bool FThrow = false;
};

TEST_F(HostClassTest, ClassesAreRegisteredOnceUnderTheirName) {
  const TKdbResult id = RegisterZaehler();
  EXPECT_GE(id, 1000);
  // A name already taken is answered with 0, neither an id nor a negative error.
  EXPECT_EQ(RegisterZaehler(), 0);
  EXPECT_EQ(KdbRegisterClass(99, "Anders", "", 0, nullptr, Counter), KdbErrInvalidSession);

  const TMemberDefinition unknownType[] = {Member(1, "M", "x: Unsinn", 0, "")};
  FClasses.push_back("Falsch");
  EXPECT_EQ(KdbRegisterClass(FSession, "Falsch", "", 1, unknownType, Counter), KdbErrBadIdentifier);
  std::string sixteen;
  for (int i = 1; i <= 16; ++i) sixteen += (i > 1 ? "; p" : "p") + std::to_string(i) + ": Integer";
  // A signature holds the result in front of the parameters, so 16 parameters make 17 entries, one
  // over the limit of 15 + 1; the 15 below make 16 and pass.
  const TMemberDefinition tooMany[] = {Member(1, "M", sixteen.c_str(), 0, "")};
  EXPECT_EQ(KdbRegisterClass(FSession, "Falsch", "", 1, tooMany, Counter), -203);
  std::string fifteen = sixteen.substr(0, sixteen.find("; p16"));
  const TMemberDefinition enough[] = {Member(1, "M", fifteen.c_str(), 0, "")};
  // The two refusals above came before the class was registered, so the name Falsch is still free.
  EXPECT_GE(KdbRegisterClass(FSession, "Falsch", "", 1, enough, Counter), 1000);
  // A member name that is no identifier: an engine failure.
  const TMemberDefinition badName[] = {Member(1, "1x", "", 0, "")};
  FClasses.push_back("Kaputt");
  // Unlike the table faults above, this one also leaves an error code on the session's record.
  EXPECT_EQ(KdbRegisterClass(FSession, "Kaputt", "", 1, badName, Counter), KdbErrEngine);
  EXPECT_GT(LastError(), 0);

  EXPECT_EQ(KdbUnregisterClass(FSession, "Zaehler"), 0);
  // Once the class is gone its name no longer gives an id of 1000 or more, which KdbRegisterObject
  // demands.
  EXPECT_EQ(KdbRegisterObject(FSession, "Zaehler"), KdbErrBadIdentifier);
  EXPECT_GE(RegisterZaehler(), 1000);
}

// A member's attributes as one text, every field in it.
std::string Described(const TMemberAttributes& A) {
  std::string text = std::to_string(A.Code) + "|" + A.Name + "|" + A.Alias + "|" + std::to_string(A.IsProperty) +
                     std::to_string(A.Reserved) + std::to_string(A.FlagBit1) + "|" +
                     std::to_string(A.RequiredCount) + "|" + A.Description;
  // Entry 0 is the result, so a different result class changes the text just as a different
  // parameter does.
  for (const TEasyMemberParam& p : A.Signature)
    text += "|" + p.Name + ":" + std::to_string(p.Type) + "/" + std::to_string(p.Flags) + "/" +
            std::to_string(p.Dimensions);
  return text;
}

// The members of registered class Id as the language keeps them, against
// the table built straight from its definitions.
void ExpectMembersBuiltFrom(TKdbResult Id, std::span<const TMemberDefinition> Definitions) {
  const TEasyObjectClass* cls = EasyObjectClasses().GetClass(uint16_t(Id));
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(cls, nullptr);
  TMemberAttributesList straight;
  ASSERT_EQ(BuildMemberAttributes(Definitions, straight), 0);
  ASSERT_EQ(cls->MemberCount(), int32_t(straight.size()));
  for (size_t i = 0; i < straight.size(); ++i) {
    TMemberAttributes kept;
    // GetMember counts positions from 1 and does not go by the member's own number: in the table
    // below position 2 holds member 7.
    ASSERT_TRUE(cls->GetMember(int32_t(i) + 1, kept));
    EXPECT_EQ(Described(kept), Described(straight[i])) << i;
  }
}

// Tables registered again are built once and kept: what they give must be
// what building them gives, with result classes looked up anew.
TEST_F(HostClassTest, ATableRegisteredAgainGivesWhatBuildingItGives) {
  // Naechster returns a registered class, the one thing that ties a kept table to the registry.
  // The other rows bring in flags, var and array parameters and non-ASCII text; one literal is
  // split before its "e", which would otherwise be read as part of the hex escape.
  TMemberDefinition table[] = {
      Member(1, "Wert", "", EasyMemberProperty | EasyMemberFlagBit1, "Integer"),
      Member(7, "Verschiebe", "Um: Integer; var Rest: String; Feld: Real[]", 0, ""),
      Member(3, "Naechster", "", 0, "Zaehler"),
      Member(4, "Gr\xc3\xb6\xc3\x9f" "e", "", EasyMemberProperty, "real"),
  };
  table[1].RequiredCount = 2;
  std::strncpy(table[3].Description, "L\xc3\xa4nge in \xe2\x82\xac", sizeof table[3].Description - 1);

  // Zaehler has to exist before the table is registered, because Naechster names it as its result
  // type.
  const TKdbResult first = RegisterZaehler();
  FClasses.push_back("Liste");
  const TKdbResult list = KdbRegisterClass(FSession, "Liste", "", 4, table, Counter);
  ASSERT_GE(list, 1000);
  ExpectMembersBuiltFrom(list, table);
  // Registered again as it is kept.
  FClasses.push_back("Liste1");
  // Same bytes and the same id for Zaehler: the new class shares the kept list without a copy.
  const TKdbResult same = KdbRegisterClass(FSession, "Liste1", "", 4, table, Counter);
  ASSERT_GE(same, 1000);
  ExpectMembersBuiltFrom(same, table);

  // The class of a result comes back under another id: the kept table
  // follows it.
  EXPECT_EQ(KdbUnregisterClass(FSession, "Zaehler"), 0);
  EXPECT_EQ(KdbUnregisterClass(FSession, "Liste"), 0);
  FClasses.push_back("Platzhalter");
  // The placeholder is registered before Zaehler returns, and the ASSERT_NE below makes sure that
  // the id has really moved. With the old id the kept table would need no change and the checks
  // would prove nothing.
  ASSERT_GE(KdbRegisterClass(FSession, "Platzhalter", "", 0, nullptr, Counter), 1000);
  const TKdbResult second = RegisterZaehler();
  ASSERT_GE(second, 1000);
  ASSERT_NE(second, first);
  const auto resultClass = [](TKdbResult Id) {
    TMemberAttributes member;
    EXPECT_TRUE(EasyObjectClasses().GetClass(uint16_t(Id))->GetMember(3, member));
    return member.Signature.empty() ? 0 : member.Signature[0].Type;
  };
  TKdbResult kept = 0;
  // The kept entry still holds the id from its first build, so both rounds find a difference and
  // each class gets a changed copy of the list with the second id in it.
  for (const char* name : {"Liste", "Liste2"}) {
    FClasses.push_back(name);
    kept = KdbRegisterClass(FSession, name, "", 4, table, Counter);
    ASSERT_GE(kept, 1000) << name;
    ExpectMembersBuiltFrom(kept, table);
    EXPECT_EQ(resultClass(kept), second) << name;
  }
  // A class keeps the result class it was made with while later classes
  // of the same table get another.
  EXPECT_EQ(KdbUnregisterClass(FSession, "Zaehler"), 0);
  FClasses.push_back("Platzhalter2");
  ASSERT_GE(KdbRegisterClass(FSession, "Platzhalter2", "", 0, nullptr, Counter), 1000);
  const TKdbResult third = RegisterZaehler();
  ASSERT_GE(third, 1000);
  ASSERT_NE(third, second);
  FClasses.push_back("Liste5");
  const TKdbResult later = KdbRegisterClass(FSession, "Liste5", "", 4, table, Counter);
  ASSERT_GE(later, 1000);
  ExpectMembersBuiltFrom(later, table);
  EXPECT_EQ(resultClass(later), third);
  EXPECT_EQ(resultClass(kept), second);
  // Liste1 shares the list of the kept entry itself. That it still shows the first id proves that
  // later registrations changed copies and not the shared list.
  EXPECT_EQ(resultClass(same), first);

  // Without it the table is refused as when it is built.
  EXPECT_EQ(KdbUnregisterClass(FSession, "Zaehler"), 0);
  FClasses.push_back("Liste3");
  // The bytes still match the kept entry, but its result class has no id now, so the table is
  // built anew and fails on the unknown name.
  EXPECT_EQ(KdbRegisterClass(FSession, "Liste3", "", 4, table, Counter), KdbErrBadIdentifier);
  TMemberAttributesList straight;
  EXPECT_EQ(BuildMemberAttributes(table, straight), -KdbErrorUnknownName);

  // A table differing in any byte is a table of its own.
  std::strncpy(table[2].ResultType, "String", sizeof table[2].ResultType - 1);
  table[3].Description[0] = 'X';
  FClasses.push_back("Liste4");
  const TKdbResult changed = KdbRegisterClass(FSession, "Liste4", "", 4, table, Counter);
  ASSERT_GE(changed, 1000);
  ExpectMembersBuiltFrom(changed, table);
}

TEST_F(HostClassTest, OnlyRegisteredClassesMakeObjects) {
  std::string message;
  // Integer names a type but no registered class; those begin at id 1000. The error on record
  // carries the refused name.
  EXPECT_EQ(KdbRegisterObject(FSession, "Integer"), KdbErrBadIdentifier);
  EXPECT_EQ(LastError(&message), KdbErrorUnknownClass);
  EXPECT_NE(message.find("Integer"), std::string::npos) << message;

  const TKdbResult id = RegisterZaehler();
  // The class is found although the name is written in lower case.
  const TKdbResult object = KdbRegisterObject(FSession, "zaehler");
  ASSERT_GT(object, 0);
  EXPECT_EQ(KdbResolveObjectHandle(FSession, int16_t(object)), id);
  EXPECT_EQ(KdbUnregisterObject(FSession, int16_t(object)), 0);
  EXPECT_EQ(KdbResolveObjectHandle(FSession, int16_t(object)), -203);
  EXPECT_EQ(LastError(), KdbErrorInvalidObject);
  // Both calls answer -203 for a freed handle, but only KdbResolveObjectHandle puts an error on
  // record.
  EXPECT_EQ(KdbUnregisterObject(FSession, int16_t(object)), -203);
}

TEST_F(HostClassTest, MemberCallsReachTheHostWithTheObject) {
  RegisterZaehler();
  const TKdbResult object = KdbRegisterObject(FSession, "Zaehler");
  ASSERT_GT(object, 0);
  // From 40 the statement reads 40, writes 41 and then adds 1 by the method, which gives 42 in
  // three calls: one read and two writes.
  FValue = 40;
  EXPECT_EQ(KdbExecute(FSession, int16_t(object), {FCursor}, u"Wert := Wert + 1; Erhoehe(1)", 0), 0)
      << Message(FSession);
  EXPECT_EQ(FValue, 42);
  ASSERT_EQ(FCalls.size(), 3u);
  const int32_t operations[] = {KdbMemberRead, KdbMemberWrite, KdbMemberWrite};
  const int32_t members[] = {1, 1, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(FCalls[i].Session, FSession) << i;
    EXPECT_EQ(FCalls[i].Operation, operations[i]) << i;
    EXPECT_EQ(FCalls[i].Member, members[i]) << i;
    EXPECT_EQ(FCalls[i].Object, object) << i;
  }

  // Conditions read the object's members too.
  std::vector<uint8_t> code(256);
  // Compiling takes the class id, since only the members' types matter there; evaluating takes the
  // handle of the object whose value is read.
  ASSERT_EQ(KdbCompileCondition(FSession, {FCursor}, int16_t(KdbResolveObjectHandle(FSession, int16_t(object))),
                                code.data(), u"Wert = 42", int32_t(code.size())),
            0)
      << Message(FSession);
  // 0 means the condition holds and a positive answer that it does not. The same code gives both
  // as FValue goes from 42 to 41, so the member is read at each evaluation.
  EXPECT_EQ(KdbEvaluateCondition(FSession, int16_t(object), {FCursor}, code.data()), 0);
  FValue = 41;
  EXPECT_GT(KdbEvaluateCondition(FSession, int16_t(object), {FCursor}, code.data()), 0);

  // A host that throws: the statement fails with the exception's message
  // on record.
  FThrow = true;
  // The exception derives from std::exception, so CallMember passes it on and its message stays;
  // anything else thrown would be recorded as "?".
  EXPECT_EQ(KdbExecute(FSession, int16_t(object), {FCursor}, u"Erhoehe(1)", 0), KdbCursorBadAssignments);
  std::string message;
  EXPECT_EQ(LastError(&message), KdbErrorException);
  EXPECT_NE(message.find("Wirt kaputt"), std::string::npos) << message;
}

TEST_F(HostClassTest, AnObjectValueGoesIntoAFieldBufferAsAnEmptyText) {
  RegisterZaehler();
  ASSERT_GE(KdbCompileText(FSession, nullptr, "dim z: Zaehler", 0, ""), 0) << Message(FSession);
  std::vector<uint8_t> code(256);
  ASSERT_EQ(KdbCompileExpression(FSession, 0, {FCursor}, code.data(), u"z", int32_t(code.size())), 0)
      << Message(FSession);
  // The fill is not zero, so the two zero bytes checked below must have been written: a UTF-16
  // terminator with no character before it.
  std::vector<uint8_t> buffer(16, 0xEE);
  int32_t size = int32_t(buffer.size());
  uint8_t nullByte = 9;
  ASSERT_EQ(KdbEvaluateToBuffer(FSession, 0, {FCursor}, code.data(), buffer.data(), &size, &nullByte), ctWideString)
      << Message(FSession);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(buffer[0], 0);  // no characters
  EXPECT_EQ(buffer[1], 0);
}

TEST_F(HostClassTest, MembersAreListedAsTheFirstSessionSeesThem) {
  const TKdbResult id = RegisterZaehler();
  std::vector<std::string> names;
  // The callback is a plain function pointer, so the lambda captures nothing and gets the vector
  // through the user data.
  auto collect = [](const char* Name, const char* Description, const char* Signature, void* Data) {
    static_cast<std::vector<std::string>*>(Data)->push_back(std::string(Name) + "|" + Description + "|" + Signature);
  };
  // Another session's number changes nothing while the first is open.
  const int16_t second = OpenFolderSession("db2");
  // KdbEnumMembers turns to session 1 first and uses the number given only when that one is not
  // open, so both listings must be equal.
  EXPECT_EQ(KdbEnumMembers(second, id, collect, &names), 0);
  bool found = false;
  for (const std::string& n : names) found = found || n.rfind("Wert|Beschreibung|", 0) == 0;
  EXPECT_TRUE(found) << names.size();
  std::vector<std::string> again;
  EXPECT_EQ(KdbEnumMembers(FSession, id, collect, &again), 0);
  EXPECT_EQ(again, names);
}

}  // namespace
