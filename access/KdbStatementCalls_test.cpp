#include "access/KdbStatementCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbRemoteSession.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/SessionList.h"
#include "language/code/BuiltinNames.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbStatement.h"

namespace {

// A session with the table Kunde (Nr, Name) and a cursor on it.
class KdbStatementCallsTest : public AccessTest {
protected:
  // Each handle is needed to make the next one, so the order is fixed. A failed ASSERT in here
  // keeps the test body from running with a handle that is zero or negative.
  void SetUp() override {
    AccessTest::SetUp();
    FSession = OpenFolderSession();
    ASSERT_GT(FSession, 0);
    FKunde = AddTable(FSession, "Kunde", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
    ASSERT_GT(FKunde, 0);
    // The open call answers a handle or a negative code in one number. Narrowing keeps a small
    // negative code negative, so the check below still catches a failed open.
    FCursor = int16_t(KdbOpenCursor(FKunde, "Kunde_Access"));
    ASSERT_GT(FCursor, 0);
  }

  // The code of a counted buffer; fails the test when its count does not fit.
  static std::string CodeOf(const std::vector<uint8_t>& Buffer) {
    // The count is read before it is known to be sensible. In a buffer still filled with 0xAB the
    // four bytes read as a negative number, which the next check reports.
    const int32_t count = TcvMemory::ReadInt32(Buffer.data(), 0);
    EXPECT_TRUE(count >= 0 && size_t(count) + 4 <= Buffer.size()) << count;
    // EXPECT only records a failure and goes on, and ASSERT cannot be used in a function that
    // returns a value. The test is therefore repeated here, so that a bad count never leads to a
    // read past the buffer. Widening the count before adding 4 keeps a huge one from overflowing.
    if (count < 0 || size_t(count) + 4 > Buffer.size()) return {};
    return std::string(reinterpret_cast<const char*>(Buffer.data()) + 4, size_t(count));
  }

  // The cast is to a reference, so a session whose variables are of another class throws
  // std::bad_cast here and fails the test, instead of giving a null pointer.
  TKdbVariables& Variables() { return dynamic_cast<TKdbVariables&>(Local(FSession).Services().Variables()); }

  int16_t FSession = 0;
  int16_t FKunde = 0;
  int16_t FCursor = 0;
};

TEST_F(KdbStatementCallsTest, CompilesExpressionListsAndAnswersTheirFailures) {
  struct Case {
    const char16_t* Text;
    bool WithCursor;
    TKdbResult Expected;
    const char* Message;  // part of the session's message, when it fails
  };
  // In "1 + Unbekannt" the digit, the sign and two blanks take positions 1 to 4, so the unknown
  // name is reported at 5. Two values without ";" between them are no unknown name and give the
  // negative code instead. Only the row with the cursor may use bare column names, since the
  // cursor's table is then the own table.
  const Case cases[] = {
      {u"1; 2", false, 0, ""},
      {u"'a'; 'b'; 3", false, 0, ""},
      {u"Nr + 1; Name", true, 0, ""},
      {u"1 2", false, KdbCursorBadAssignments, "\";\" erwartet"},
      {u"'a' 'b'", false, KdbCursorBadAssignments, "\";\" erwartet"},
      // Errors at the first character are position 1, never success.
      {u"Unbekannt", false, 1, "Unbekannt"},
      {u"1 + Unbekannt", false, 5, "Unbekannt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    // The fill value marks bytes the call has not touched. A fresh buffer for each row keeps the
    // code of an earlier row from passing as the result of this one.
    std::vector<uint8_t> buffer(512, 0xAB);
    const TKdbTableHdlList cursors = c.WithCursor ? TKdbTableHdlList{FCursor} : TKdbTableHdlList{};
    EXPECT_EQ(KdbCompileExpression(FSession, 0, cursors, buffer.data(), c.Text, int32_t(buffer.size())), c.Expected)
        << Message(FSession);
    if (c.Expected == 0) {
      EXPECT_FALSE(CodeOf(buffer).empty());
      EXPECT_EQ(Local(FSession).Services().ErrorCode(), 0);
    } else {
      EXPECT_NE(Message(FSession).find(c.Message), std::string::npos) << Message(FSession);
      EXPECT_EQ(buffer[0], 0xAB) << "a failure writes nothing";
    }
  }
}

TEST_F(KdbStatementCallsTest, CountedBufferMustHoldTheCountAndTheCode) {
  std::vector<uint8_t> buffer(256, 0xAB);
  ASSERT_EQ(KdbCompileCursorExpression(FCursor, buffer.data(), u"Nr * 2", int32_t(buffer.size())), 0);
  const std::string code = CodeOf(buffer);
  ASSERT_FALSE(code.empty());
  // The smallest size that must succeed: the code plus the four bytes of its count. The cases
  // below take this size and one byte less.
  const int32_t exact = int32_t(code.size()) + 4;
  EXPECT_EQ(buffer[size_t(exact)], 0xAB) << "nothing beyond the code";

  struct Case {
    int32_t Size;
    TKdbResult Expected;
  };
  // Size 4 has room for the count but for no code, and -1 must not turn into a huge unsigned size.
  for (const Case& c : {Case{4, KdbErrBufferTooSmall}, Case{0, KdbErrBufferTooSmall}, Case{-1, KdbErrBufferTooSmall},
                        Case{exact - 1, KdbErrBufferTooSmall}, Case{exact, 0}}) {
    SCOPED_TRACE(c.Size);
    // The real buffer is larger than any size passed in, so a write beyond the stated size shows
    // up as a changed byte rather than as damaged memory.
    std::vector<uint8_t> small(256, 0xCD);
    EXPECT_EQ(KdbCompileCursorExpression(FCursor, small.data(), u"Nr * 2", c.Size), c.Expected);
    if (c.Expected == 0) {
      EXPECT_EQ(CodeOf(small), code);
    } else {
      EXPECT_EQ(small, std::vector<uint8_t>(256, 0xCD)) << "nothing written";
    }
  }
  // A missing buffer counts as one that is too small, whatever size is claimed for it.
  EXPECT_EQ(KdbCompileCursorExpression(FCursor, nullptr, u"Nr", 100), KdbErrBufferTooSmall);
}

TEST_F(KdbStatementCallsTest, CheckExpressionRefusesCodeBeyondItsScratchBuffer) {
  // A text literal's code is its opcode, a 16-bit count and two bytes a
  // character: 124 characters make 251 bytes, 125 make 253.
  const std::u16string fits = u"'" + std::u16string(124, u'x') + u"'";
  const std::u16string tooLong = u"'" + std::u16string(125, u'x') + u"'";
  // The count adds four bytes: 251 + 4 = 255 just fills the scratch buffer, while 253 + 4 = 257
  // does not fit.
  EXPECT_EQ(KdbCheckExpression(FCursor, fits.c_str()), 0);
  EXPECT_EQ(KdbCheckExpression(FCursor, tooLong.c_str()), KdbErrBufferTooSmall);
  EXPECT_EQ(KdbCheckExpression(FCursor, u"Name"), 0);
  EXPECT_EQ(KdbCheckExpression(FCursor, u"Nix"), 1);
  EXPECT_EQ(KdbCheckExpression(FCursor, nullptr), 0) << "no text is the empty list";
}

TEST_F(KdbStatementCallsTest, CompilesConditionsThatGiveATruthValue) {
  std::vector<uint8_t> buffer(256, 0);
  const TKdbTableHdlList cursor{FCursor};
  // The comma joins two conditions in one text, and both use bare names of the cursor's table.
  EXPECT_EQ(KdbCompileCondition(FSession, cursor, 0, buffer.data(), u"Nr > 1, Name = 'a'", 256), 0)
      << Message(FSession);
  EXPECT_FALSE(CodeOf(buffer).empty());
  // Without a cursor there is no own table, so the column is written with its table's name.
  EXPECT_EQ(KdbCompileCondition(FSession, {}, 0, buffer.data(), u"Kunde.Nr > 1", 256), 0) << Message(FSession);
  // A text that breaks off has no wrong name to point at; it gives the negative code and not a
  // position, and the message tells it apart from a missing truth value.
  EXPECT_EQ(KdbCompileCondition(FSession, cursor, 0, buffer.data(), u"Nr >", 256), KdbCursorBadCondition);
  EXPECT_NE(Message(FSession).find("nicht vollst"), std::string::npos) << Message(FSession);
  // "Nr > " takes the first five characters, so the unknown name starts at 6. In the next text it
  // comes first and gives 1.
  EXPECT_EQ(KdbCompileCondition(FSession, cursor, 0, buffer.data(), u"Nr > Nix", 256), 6) << Message(FSession);
  EXPECT_EQ(KdbCompileCondition(FSession, cursor, 0, buffer.data(), u"Nix > 1", 256), 1) << Message(FSession);
  EXPECT_EQ(KdbCompileCondition(FSession, cursor, 0, buffer.data(), u"Nr > 1", 4), KdbErrBufferTooSmall);
}

// A text that compiles but gives no truth value is no condition: a text,
// a sum, a Real.  Comparisons, Boolean columns and other Integer factors
// are.
TEST_F(KdbStatementCallsTest, AConditionMustGiveATruthValue) {
  // Kunde has only a number and a text column; this table adds a Boolean and a Float one, so that
  // each column type can stand alone as a condition.
  const int16_t flags = AddTable(FSession, "Posten", 5,
                                 {{"Nr", ctLongInt}, {"Name", ctString, 20}, {"Aktiv", ctBoolean}, {"Preis", ctFloat}});
  const int16_t cursor = int16_t(KdbOpenCursor(flags, "Posten_Access"));
  ASSERT_GT(cursor, 0);
  struct Case {
    const char16_t* Text;
    TKdbResult Expected;
  };
  // The type of the whole part decides: "{Nr} + 1" is refused, but the same sum inside a
  // comparison passes. Every part of a comma list must give a truth value, so "{Aktiv}" does not
  // rescue the "{Nr} - 1" after it. A bare "{Nr}" passes while "{Nr} * 2" does not. The doubled
  // backslash is C++ escaping; the compiler gets one.
  const Case cases[] = {
      {u"{Nr} + 1", KdbCursorBadCondition},
      {u"'abc'", KdbCursorBadCondition},
      {u"{Name}", KdbCursorBadCondition},
      {u"{Preis}", KdbCursorBadCondition},
      {u"{Nr} * 2", KdbCursorBadCondition},
      {u"({Name})", KdbCursorBadCondition},
      {u"{Aktiv}, {Nr} - 1", KdbCursorBadCondition},
      {u"~{Name}", KdbCursorBadCondition},
      {u"{Nr} + 1 > 2", 0},
      {u"{Aktiv}", 0},
      {u"~{Aktiv}", 0},
      {u"{Aktiv} \\ {Name} = 'a'", 0},
      {u"{Nr}", 0},
  };
  std::vector<uint8_t> buffer(256, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    EXPECT_EQ(KdbCompileCondition(FSession, {cursor}, 0, buffer.data(), c.Text, 256), c.Expected) << Message(FSession);
    // The same code is also given for an unfinished text, so the message is checked to prove that
    // the missing truth value was the reason.
    if (c.Expected == KdbCursorBadCondition) {
      EXPECT_NE(Message(FSession).find("Logischer Operand fehlt"), std::string::npos) << Message(FSession);
    }
  }
  // An expression stays an expression.
  EXPECT_EQ(KdbCompileExpression(FSession, 0, {cursor}, buffer.data(), u"{Nr} + 1", 256), 0) << Message(FSession);
}

TEST_F(KdbStatementCallsTest, TheCursorsNameTheTablesATextMayUse) {
  const int16_t artikel = AddTable(FSession, "Artikel", 5, {{"Preis", ctFloat}});
  const int16_t second = int16_t(KdbOpenCursor(artikel, "Artikel_Access"));
  ASSERT_GT(second, 0);
  struct Case {
    TKdbTableHdlList Cursors;
    const char16_t* Text;
    TKdbResult Expected;
  };
  // The list limits what a text can see: Artikel is open in the session, yet with Kunde's cursor
  // alone its name is unknown at position 1. The order matters too, because the first cursor gives
  // the own table: with Artikel first, "Preis" may stand bare and "Nr" needs its table. The empty
  // list reaches both open tables.
  const Case cases[] = {
      {{FCursor}, u"Nr; Kunde.Name", 0},
      {{FCursor}, u"Artikel.Preis", 1},
      {{FCursor, second}, u"Nr * Artikel.Preis", 0},
      {{second, FCursor}, u"Preis; Kunde.Nr", 0},
      {{}, u"Kunde.Nr * Artikel.Preis", 0},
  };
  std::vector<uint8_t> buffer(256, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    EXPECT_EQ(KdbCompileExpression(FSession, 0, c.Cursors, buffer.data(), c.Text, 256), c.Expected)
        << Message(FSession);
  }
}

TEST_F(KdbStatementCallsTest, AKindCompilesAndChecksForAnObjectOfItsClass) {
  const int16_t exception = int16_t(Local(FSession).GetCoder()->FindClassId("Exception"));
  // Kind 0 means no class, so a class that is not found must stop the test; otherwise the calls
  // below would be checking something else.
  ASSERT_GT(exception, 0);
  std::vector<uint8_t> buffer(256, 0);
  // Nummer and Meldung are known only through the class. The same name compiled with kind 0 is an
  // error at its first character.
  EXPECT_EQ(KdbCompileExpression(FSession, exception, {}, buffer.data(), u"Nummer + 1; Meldung", 256), 0)
      << Message(FSession);
  EXPECT_EQ(KdbCompileExpression(FSession, 0, {}, buffer.data(), u"Nummer + 1", 256), 1);
  // One condition mixes a name of the class with a column of the cursor's table, so both must be
  // searched in the same compile.
  EXPECT_EQ(KdbCompileCondition(FSession, {FCursor}, exception, buffer.data(), u"Nummer = 0, Nr > 1", 256), 0)
      << Message(FSession);
  EXPECT_EQ(KdbCompileCondition(FSession, {FCursor}, 0, buffer.data(), u"Nummer = 0", 256), 1);
}

TEST_F(KdbStatementCallsTest, CursorListsHoldOnlyOpenCursorsOfTheCallsSession) {
  // A second session whose table 1 is another table.
  const int16_t other = OpenFolderSession("other");
  ASSERT_GT(other, 0);
  const int16_t artikel = AddTable(other, "Artikel", 5, {{"Preis", ctFloat}});
  const int16_t foreign = int16_t(KdbOpenCursor(artikel, "Artikel_Access"));
  ASSERT_GT(foreign, 0);
  // Both tables have the same number within their sessions. A check that compared table numbers
  // alone would take the foreign cursor for one of Kunde, so this equality is what gives the
  // foreign rows their point.
  ASSERT_EQ(KdbRelationTableNo(artikel), KdbRelationTableNo(FKunde));
  // This handle was valid once. No cursor is opened after it is closed, so its number cannot have
  // been given out again when the cases run.
  const int16_t closed = int16_t(KdbOpenCursor(FKunde, "Closed"));
  ASSERT_GT(closed, 0);
  ASSERT_EQ(KdbCloseCursor(closed), 0);

  struct Case {
    TKdbTableHdlList Cursors;
    TKdbResult Expected;
  };
  // A single bad handle spoils the list even behind a good one. The last row builds a handle in
  // the form used for remote sessions, 257 for session 1, but that session is local.
  const Case cases[] = {
      {{FCursor}, 0},
      {{closed}, KdbErrInvalidCursor},
      {{FCursor, closed}, KdbErrInvalidCursor},
      {{foreign}, KdbErrInvalidCursor},
      {{FCursor, foreign}, KdbErrInvalidCursor},
      {{0}, KdbErrInvalidCursor},
      {{int16_t(FSession * 256 + 1)}, KdbErrInvalidCursor},
  };
  std::vector<uint8_t> buffer(256, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Cursors));
    // The text names no table or column, so a failure can come only from the cursor list.
    EXPECT_EQ(KdbCompileExpression(FSession, 0, c.Cursors, buffer.data(), u"1", 256), c.Expected);
    EXPECT_EQ(KdbCompileCondition(FSession, c.Cursors, 0, buffer.data(), u"1 = 1", 256), c.Expected);
  }
  // The foreign cursor's own session takes it.
  EXPECT_EQ(KdbCompileCursorExpression(foreign, buffer.data(), u"Preis * 2", 256), 0) << Message(other);
  EXPECT_EQ(KdbCompileCursorExpression(foreign, buffer.data(), u"Name", 256), 1) << "Kunde is not its table";
  EXPECT_EQ(KdbCompileCursorExpression(closed, buffer.data(), u"1", 256), KdbErrInvalidCursor);
}

TEST_F(KdbStatementCallsTest, CompilingRunsNoFileOperation) {
  const std::string file = Folder("x.txt");
  const std::u16string text = u"Rewrite('" + Utf8ToWide(file) + u"')";
  std::vector<uint8_t> buffer(512, 0);
  // The success matters for the next check: a text that did not compile would leave no file behind
  // either.
  EXPECT_EQ(KdbCompileExpression(FSession, 0, {}, buffer.data(), text.c_str(), 512), 0) << Message(FSession);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(KdbStatementCallsTest, SetVariableAssignsTheValueOfAnExpression) {
  TKdbVariables& variables = Variables();
  int32_t error = 0;
  const int16_t module = variables.AddModule("Test", "Test.mod", "", "", 0, error);
  ASSERT_GT(module, 0);
  variables.BeginModule(module);
  ASSERT_GT(variables.DeclareVariable("Zahl", false, KdbVtInteger), 0);
  ASSERT_GT(variables.DeclareVariable("Wert", false, KdbVtReal), 0);
  ASSERT_GT(variables.DeclareVariable("Text", false, KdbVtString), 0);
  TKdbVariant seven;
  // The constant gets a known value, so that the refused assignment below can be shown to have
  // left it at 7.
  KdbVarSetInt(seven, false, 7);
  ASSERT_GT(variables.DeclareConstant("Sieben", seven), 0);
  // The variable's value as "I n", "R x" or "S text".
  auto valueOf = [&](const char* Name) {
    TKdbVariant value;
    uint16_t level = 0;
    // A name that was never declared would fail here, which is why the row for the unknown
    // variable has an empty value and skips this reading.
    EXPECT_EQ(variables.ReadVariable(variables.FindVariable(Name), 3, level, value), 0);
    if (value.VType == KdbVtInteger) return "I " + std::to_string(value.VInteger);
    // std::to_string writes a double with six decimals, so 3.5 is expected as "3.500000".
    if (value.VType == KdbVtReal) return "R " + std::to_string(value.VReal);
    if (value.VType == KdbVtString) return "S " + WideToUtf8(value.Text);
    return "type " + std::to_string(value.VType);
  };
  struct Case {
    const char* Name;
    const char* Expression;
    TKdbResult Expected;  // 1: any failure
    std::string Value;    // the variable's value afterwards
  };
  // The rows share the variables and depend on their order. 2.7 is rounded to 3 for the Integer,
  // and the three failures after it must leave that 3 in place. "6 *" fails in compiling and "1
  // Div 0" only in running. An Integer widens to a Real, but neither text to number nor number to
  // text is converted.
  const Case cases[] = {
      {"Zahl", "6 * 7", 0, "I 42"},
      {"Zahl", "2.7", 0, "I 3"},
      {"Zahl", "'abc'", -KdbErrorTypeMismatch, "I 3"},
      {"Zahl", "6 *", 1, "I 3"},
      {"Zahl", "1 Div 0", 1, "I 3"},
      {"Wert", "7 / 2", 0, "R 3.500000"},
      {"Wert", "4", 0, "R 4.000000"},
      {"Text", "'a' + 'b'", 0, "S ab"},
      {"Text", "12", -KdbErrorTypeMismatch, "S ab"},
      {"Sieben", "8", -KdbErrorAssignToConstant, "I 7"},
      {"Unbekannt", "1", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " := " + c.Expression);
    const TKdbResult result = KdbSetVariable(FSession, c.Name, c.Expression);
    if (c.Expected == 1) {
      // A failed compile must come back negative here; the position in the text, which the compile
      // calls would give, is positive and would fail this check.
      EXPECT_LT(result, 0);
    } else {
      EXPECT_EQ(result, c.Expected) << Message(FSession);
    }
    if (!c.Value.empty()) {
      EXPECT_EQ(valueOf(c.Name), c.Value);
    }
  }
  EXPECT_EQ(KdbSetVariable(0, "Zahl", "1"), KdbErrInvalidSession);
}

TEST_F(KdbStatementCallsTest, CloseStatementFreesLocalStatementsOnly) {
  // The handles tried at the end count on this number: 300 is 1 * 256 + 44 and so points to
  // session 1, which is local.
  ASSERT_EQ(FSession, 1);
  EXPECT_EQ(KdbCloseStatement(1), KdbErrInvalidStatement) << "the list is empty";
  // The statement is handed over to the list and not deleted in this test; closing its handle is
  // what frees it.
  const int32_t statement = KdbAddStatement(new TKdbStatement(&Local(FSession)));
  ASSERT_EQ(statement, 1);
  EXPECT_EQ(KdbCloseStatement(int16_t(statement)), 0);
  EXPECT_EQ(KdbStatementAt(statement), nullptr);
  // Handle 1 is tried again first: a second close must be refused and must not free the statement
  // twice.
  for (const int16_t handle : {int16_t(1), int16_t(0), int16_t(-1), int16_t(300), int16_t(FSession * 256 + 1)})
    EXPECT_EQ(KdbCloseStatement(handle), KdbErrInvalidStatement) << handle;
}

// A remote session that records the calls it is given.
class TStatementRecordingRemote : public TKdbRemoteSession {
public:
  TStatementRecordingRemote() : TKdbRemoteSession("db@server") {}
  TKdbResult CloseStatement(TKdbStatementHandle Statement) override {
    Calls.push_back("CloseStatement " + std::to_string(Statement));
    // Each overridden call answers a number of its own, from 11 to 14, so the result alone shows
    // which one was reached and that it came back unchanged.
    return 11;
  }
  TKdbResult CompileExpression(TKdbSessionHandle Session, int16_t Kind, const TKdbTableHdlList& Cursors, uint8_t*,
                               const char16_t* Expression, int32_t BufferSize) override {
    Calls.push_back("CompileExpression " + std::to_string(Session) + " " + std::to_string(Kind) + " " +
                    std::to_string(Cursors.size()) + " " + WideToUtf8(Expression) + " " + std::to_string(BufferSize));
    return 12;
  }
  TKdbResult CompileCursorExpression(TKdbCursorHandle Cursor, uint8_t*, const char16_t* Expression,
                                     int32_t BufferSize) override {
    Calls.push_back("CompileCursorExpression " + std::to_string(Cursor) + " " + WideToUtf8(Expression) + " " +
                    std::to_string(BufferSize));
    return 13;
  }
  TKdbResult CompileCondition(TKdbSessionHandle Session, const TKdbTableHdlList& Cursors, int16_t Kind, uint8_t*,
                              const char16_t* Condition, int32_t BufferSize) override {
    Calls.push_back("CompileCondition " + std::to_string(Session) + " " + std::to_string(Kind) + " " +
                    std::to_string(Cursors.size()) + " " + WideToUtf8(Condition) + " " + std::to_string(BufferSize));
    return 14;
  }
  std::vector<std::string> Calls;
};

TEST_F(KdbStatementCallsTest, RemoteHandlesGoToTheirSession) {
  std::unique_ptr<TKdbSession> owned = std::make_unique<TStatementRecordingRemote>();
  // The plain pointer is taken while owned still holds the object, because Add is given owned
  // itself and may take the object out of it. The recorded calls are read through this pointer at
  // the end.
  auto* remote = static_cast<TStatementRecordingRemote*>(owned.get());
  const int32_t number = SessionList().Add(owned);
  ASSERT_GT(number, 0);
  const int16_t session = int16_t(number);
  // The session number stands in the upper byte and the item's number in the lower one: session 2
  // and item 5 give 517. The form fits 16 bits up to session 127.
  const int16_t handle = int16_t(number * 256 + 5);
  std::vector<uint8_t> buffer(64, 0);

  EXPECT_EQ(KdbCloseStatement(handle), 11);
  EXPECT_EQ(KdbCompileExpression(session, 3, {handle, handle}, buffer.data(), u"a; b", 64), 12);
  EXPECT_EQ(KdbCompileCursorExpression(handle, buffer.data(), u"c", 64), 13);
  // The check has no remote call of its own. It arrives as a cursor compile with the scratch
  // buffer's size, which is why the expected list shows 255 for it.
  EXPECT_EQ(KdbCheckExpression(handle, u"d"), 13);
  EXPECT_EQ(KdbCompileCondition(session, {handle}, 2, buffer.data(), u"e > 1", 64), 14);
  // Refused without asking the remote session, so the expected list has no entry for it.
  EXPECT_EQ(KdbSetVariable(session, "Zahl", "1"), KdbErrNotSupported);
  const std::vector<std::string> expected{
      "CloseStatement " + std::to_string(handle),
      "CompileExpression " + std::to_string(session) + " 3 2 a; b 64",
      "CompileCursorExpression " + std::to_string(handle) + " c 64",
      "CompileCursorExpression " + std::to_string(handle) + " d 255",
      "CompileCondition " + std::to_string(session) + " 2 1 e > 1 64",
  };
  EXPECT_EQ(remote->Calls, expected);
}

TEST_F(KdbStatementCallsTest, BuiltinNamesOfAGroupInTableOrder) {
  int32_t groups = 0;
  // The counter is wider than the group's type: an 8-bit one would wrap from 255 to 0 and the loop
  // would never end.
  for (int32_t group = 0; group < 256; ++group) {
    const int32_t count = KdbGetBuiltinCount(uint8_t(group));
    if (count == 0) continue;
    ++groups;
    // One step beyond the last entry is taken on purpose, to see the answer for a name that does
    // not exist.
    for (int32_t n = 1; n <= count + 1; ++n) {
      char name[64];
      // The buffer starts without a zero and the kind with an impossible value, so an answer that
      // was never written cannot pass for an empty name and kind 0.
      std::memset(name, 'x', sizeof name);
      int32_t kind = -5;
      EXPECT_EQ(KdbGetBuiltinName(uint8_t(group), n, name, 40, &kind), 0);
      if (n > count) {
        EXPECT_STREQ(name, "") << group;
        EXPECT_EQ(kind, 0);
        continue;
      }
      // The name leads back to its group and to the code given as kind.
      uint8_t foundGroup = 0, foundCode = 0;
      ASSERT_TRUE(FindBuiltinByName(name, foundGroup, foundCode)) << name;
      EXPECT_EQ(foundGroup, group) << name;
      EXPECT_EQ(int32_t(foundCode), kind) << name;
    }
  }
  EXPECT_GT(groups, 1);
  char cut[8];
  int32_t kind = 0;
  // The group must have an entry, or the cut below would be tried on an empty name and prove
  // nothing.
  ASSERT_GT(KdbGetBuiltinCount(201), 0);
  // The limit is 2 while the buffer holds 8, which leaves room for a closing zero after two
  // characters.
  EXPECT_EQ(KdbGetBuiltinName(201, 1, cut, 2, &kind), 0);
  EXPECT_LE(std::strlen(cut), 2u);
}

TEST(KdbStatementCalls, CountedArraysGrowShrinkAndFree) {
  void* array = nullptr;
  EXPECT_EQ(KdbGetArrayLength(array), 0);
  ASSERT_EQ(KdbSetArrayLength(array, ctFloat, 10), 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(KdbGetArrayLength(array), 10);
  auto* values = static_cast<double*>(array);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(values[i], 0.0) << "new elements are zero";
  for (int32_t i = 0; i < 10; ++i) values[i] = i + 0.5;  // room for ten doubles (the sanitizer checks)
  ASSERT_EQ(KdbSetArrayLength(array, ctFloat, 3), 0);
  EXPECT_EQ(KdbGetArrayLength(array), 3);
  // The array is cast anew because resizing may have moved it; the pointer in values is no longer
  // valid. Element 2 was set to 2 + 0.5.
  EXPECT_EQ(static_cast<double*>(array)[2], 2.5) << "kept elements keep their values";
  EXPECT_EQ(KdbSetArrayLength(array, ctFloat, -1), 0);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(KdbGetArrayLength(array), 0);

  // A type without storage frees the array too.
  ASSERT_EQ(KdbSetArrayLength(array, 20, 4), 0);
  EXPECT_EQ(KdbGetArrayLength(array), 4);
  EXPECT_EQ(KdbSetArrayLength(array, ctLongInt, 4), 0);
  EXPECT_EQ(array, nullptr);
  // The array is already null here: an unsupported type stays a success with nothing to free, and
  // no array is made.
  EXPECT_EQ(KdbSetArrayLength(array, ctLongInt, 4), 0);
  EXPECT_EQ(array, nullptr);
}

TEST(KdbStatementCalls, WideStringArraysOwnTheirTexts) {
  // Every text set here is freed by a shrink or by freeing the array, or
  // the leak check fails.
  void* array = nullptr;
  ASSERT_EQ(KdbSetArrayLength(array, 18, 3), 0);
  auto** texts = static_cast<char16_t**>(array);
  // The new elements are null pointers, which is what lets the call treat each one as a buffer
  // still to be made.
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(KdbSetWideString(texts[i], u"Text"), 0);
  // Drops the third element and its text. The array may move, so the element pointer is fetched
  // again afterwards.
  ASSERT_EQ(KdbSetArrayLength(array, 18, 2), 0);
  texts = static_cast<char16_t**>(array);
  EXPECT_EQ(std::u16string(texts[1]), u"Text");
  EXPECT_EQ(KdbSetArrayLength(array, 18, -1), 0);
  EXPECT_EQ(array, nullptr);
}

TEST(KdbStatementCalls, SetWideStringReplacesTheBuffer) {
  char16_t* buffer = nullptr;
  ASSERT_EQ(KdbSetWideString(buffer, u"Grüße"), 0);
  EXPECT_EQ(std::u16string(buffer), u"Grüße");
  ASSERT_EQ(KdbSetWideString(buffer, u""), 0);
  EXPECT_EQ(std::u16string(buffer), u"");
  ASSERT_EQ(KdbSetWideString(buffer, u"ab"), 0);
  // A null text still leaves a buffer holding just the closing zero, so a caller can read it
  // without testing for null.
  ASSERT_EQ(KdbSetWideString(buffer, nullptr), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::u16string(buffer), u"");
  // The buffer belongs to the caller, who gives it back with std::free and not with delete.
  std::free(buffer);
}

TEST(KdbStatementCalls, ScrambleTwiceGivesTheTextBack) {
  // None of the texts has a byte 255, whose complement would be 0 and cut the text short. The last
  // one covers bytes above 127 and the low byte 1, which turns into 254.
  for (const std::string& original : {std::string("Geheim"), std::string(""), std::string("\xe4\xf6\xfc \x01~")}) {
    std::vector<char> text(original.begin(), original.end());
    text.push_back(0);
    KdbScrambleText(text.data());
    // An unchanged length shows that no zero came up inside the text. In "Geheim" the last letter,
    // 0x6D, moves to the front as 0x92.
    EXPECT_EQ(std::strlen(text.data()), original.size());
    // An empty text has nothing to reverse or complement and stays equal to itself.
    if (!original.empty()) {
      EXPECT_NE(std::string(text.data()), original);
    }
    KdbScrambleText(text.data());
    EXPECT_EQ(std::string(text.data()), original);
  }
  KdbScrambleText(nullptr);
}

}  // namespace
