/*
 * Drives the flat Kdb calls through the remote client and checks both sides of the connection: the
 * result and buffers the caller gets, and the request frames that reached the server. Most tests
 * start a server process, some with a fault tied to an opcode, open a session, create a table and
 * a cursor, and then read the recorded frames by opcode. One test speaks to the server over a raw
 * socket to send frames the client would not build, and another puts the client before a scripted
 * server that plays back prepared responses. Handles are checked on both sides because client and
 * server number their sessions separately. A server has to be started before the session that
 * names it is opened.
 */
#include "access/KdbRemoteSession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "access/KdbCalls.h"
#include "access/KdbDatabase.h"
#include "access/tests/support/RemoteFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbLockFile.h"

namespace {

TKdbFieldSpec FieldSpec(const std::string& Name, int16_t Type, int32_t Size = 0) {
  return MakeFieldSpec(0, Name, Type, Size, 0, "");
}

TKdbTableSpec TableSpec(const std::string& Name) {
  TKdbTableSpec table;
  table.SetTableName(Name);
  table.SetLevel(5);
  return table;
}

// The tests address these fields by position, counted from 1: Name is field 2 and Note, the memo
// used for blobs, is field 3. Reordering the list breaks them.
const TKdbFieldSpecList CustomerFields = {FieldSpec("Id", ctRecordId, 1), FieldSpec("Name", ctString, 20),
                                          FieldSpec("Note", ctMemo)};

// The frame of a request and its fields.
std::vector<uint8_t> Request(int16_t Opcode, const std::vector<uint8_t>& Fields = {}) {
  // The marker 1 stands at byte 0, the opcode at byte 2 and the fields begin at byte 4; the
  // offsets read from recorded frames below count from there. Responses carry the marker 2
  // instead.
  return I16(1) + I16(Opcode) + Fields;
}

// UTF-16 code units of an ASCII text.
std::vector<uint8_t> Wide(const std::string& Text) {
  std::vector<uint8_t> bytes;
  for (char ch : Text) bytes = bytes + I16(ch);
  return bytes;
}

class KdbRemoteSessionTest : public RemoteTest {
protected:
  // Creates and opens the table Name through the flat calls: its relation.
  int16_t CreateTable(int16_t Session, const std::string& Name, const TKdbFieldSpecList& Fields = CustomerFields) {
    // Uses EXPECT because gtest's ASSERT needs a function returning void. After a failure the
    // helper goes on and returns the error code as if it were a handle. The name is widened char
    // by char, which holds for ASCII.
    const TKdbTableSpec table = TableSpec(Name);
    EXPECT_EQ(KdbCreateTable(Session, &table, u"", int16_t(Fields.size()), Fields, 0, {}, 0, {}, 0, {}), 0);
    const std::u16string name(Name.begin(), Name.end());
    const TKdbResult relation = KdbOpenTable(Session, name.c_str(), u"", 0xFFFF, 0, 0);
    EXPECT_GT(relation, 0);
    return int16_t(relation);
  }
  // A new record with Name.
  void AddRow(int16_t Cursor, const std::string& Name) {
    // The record is posted empty and then filled by an assignment. A failed ASSERT leaves this
    // helper but not the calling test, which runs on.
    ASSERT_EQ(KdbInsert(Cursor), 0);
    ASSERT_EQ(KdbPostInsert(Cursor), 0);
    ASSERT_EQ(KdbReplaceCurrent(Cursor, ("Name := '" + Name + "'").c_str()), 0);
  }
  size_t RecordedCount() const { return Recorded().size(); }
};

// The part before the @ goes to the server with its case kept, while the part after it finds the
// socket regardless of case: Srv1 reaches srv1. Closing sends the server's own session number.
TEST_F(KdbRemoteSessionTest, ConnectSendsTheDatabasePartToTheServersSocket) {
  StartServer({}, "srv1");
  const TKdbResult session = KdbOpenSession("Kunden@Srv1");
  ASSERT_GT(session, 0);
  EXPECT_EQ(KdbRemoteSessionOf(session)->ServerSessionNo(), 1);
  ASSERT_EQ(RecordedOf(1).size(), 1u);
  EXPECT_EQ(RecordedOf(1)[0], Request(1, TextField("Kunden")));
  EXPECT_EQ(KdbCloseSession(int16_t(session)), 0);
  EXPECT_EQ(RecordedOf(1003).back(), Request(1003, I16(1)));
}

TEST_F(KdbRemoteSessionTest, ServerDotIsThisMachine) {
  // The zeroed buffer and the length one short keep the name terminated even if it is cut. The
  // name is put in lower case because the server is started under it and the client looks for that
  // form.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string name = host;
  for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  StartServer({}, name);
  const TKdbResult session = KdbOpenSession("db@.");
  EXPECT_GT(session, 0);
  EXPECT_EQ(KdbOpenSession("db@nirgends"), KdbErrServerUnavailable);
}

// A refused open leaves its reason for the caller, who never learns the
// session's number: the pipe's text with the socket or the folder.
TEST_F(KdbRemoteSessionTest, ARefusedOpenKeepsThePipesReason) {
  StartServer();
  // Number and text start with values no expected reason has, so a call that wrote nothing would
  // show. The reason is fetched under a reserved session number because a refused open returns an
  // error code and no handle.
  const auto reason = [] {
    int16_t number = -1;
    char text[256] = {};
    EXPECT_EQ(KdbGetLastError(KdbFailedOpenSession, &number, text, 255), 0);
    return std::make_pair(number, std::string(text));
  };
  EXPECT_EQ(KdbOpenSession("db@nirgends"), KdbErrServerUnavailable);
  const auto [missingNumber, missing] = reason();
  EXPECT_EQ(missingNumber, KdbErrorText);
  EXPECT_NE(missing.find(PipeFolder() + "/nirgends/KestrelDBServer"), std::string::npos) << missing;
  EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;

  // A pipe folder that others may write: a socket there could be anyone's.
  ASSERT_EQ(chmod(PipeFolder().c_str(), 0777), 0);
  // The server is running and its socket is there; just the folder's mode has changed. The refusal
  // therefore comes from the check of the folder, not from a failed connect.
  EXPECT_EQ(KdbOpenSession("db@srv"), KdbErrServerUnavailable);
  const auto [openNumber, open] = reason();
  EXPECT_EQ(openNumber, KdbErrorText);
  EXPECT_EQ(open, "The pipe folder belongs to another user or others may write it: " + PipeFolder());
  // The component shows it too.
  KdbDataSet::TKdbDatabase database;
  database.SetLocation("db@srv");
  try {
    database.Open();
    ADD_FAILURE() << "connected";
  } catch (const EDatabaseError& E) {
    // The component puts three parts together: its own sentence with the location, the text of the
    // error code and the reason from the pipe, which must equal the one the flat call gave.
    EXPECT_EQ(WideToUtf8(E.Message()), "Connecting to database \"db@srv\": Der Datenbank-Server ist nicht verf\u00fcgbar. " + open);
  }
  // The folder must be private again before the next open, or that one would be refused as well.
  ASSERT_EQ(chmod(PipeFolder().c_str(), 0700), 0);

  // A later open that succeeds leaves no reason, and the slots were freed.
  EXPECT_EQ(KdbOpenSession("db@srv"), 1);
  char text[10];
  int16_t number = 0;
  EXPECT_EQ(KdbGetLastError(KdbFailedOpenSession, &number, text, 9), KdbErrInvalidSession);
}

// A pipe folder under a base named beyond ASCII, as the environment holds
// it: the session reaches the server there, and a refusal names the folder
// as the user reads it.
TEST_F(KdbRemoteSessionTest, APipeFolderBeyondAsciiIsReachedAndNamed) {
  // Has to come before StartServer, so that server and client agree on the folder. The escapes are
  // the UTF-8 bytes of two umlauts, and the message is turned into UTF-8 before it is compared
  // with the path.
  UsePipeFolder(FDir / "M\xC3\xBCller/B\xC3\xBCro/pipes");
  StartServer();
  const int16_t session = OpenRemoteSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(KdbCloseSession(session), 0);
  KdbDataSet::TKdbDatabase database;
  database.SetLocation("db@nirgends");
  try {
    database.Open();
    ADD_FAILURE() << "connected";
  } catch (const EDatabaseError& E) {
    const std::string message = WideToUtf8(E.Message());
    EXPECT_NE(message.find(PipeFolder() + "/nirgends/KestrelDBServer: No such file or directory"), std::string::npos)
        << message;
  }
}

// Client session 3 talks to server session 2; its fifth table and seventh
// cursor take the client's handle forms, and the requests carry the server's.
TEST_F(KdbRemoteSessionTest, HandlesMapBetweenClientAndServer) {
  // The client counts local and remote sessions together, the server counts its own. The local
  // session in the middle pushes the numbers apart: the client's 3 is the server's 2.
  StartServer();
  ASSERT_EQ(OpenRemoteSession("erste"), 1);
  ASSERT_EQ(OpenFolderSession("lokal"), 2);
  const int16_t session = OpenRemoteSession("zweite");
  ASSERT_EQ(session, 3);
  EXPECT_EQ(KdbRemoteSessionOf(session)->ServerSessionNo(), 2);
  int16_t relation = 0;
  for (int i = 1; i <= 5; ++i) relation = CreateTable(session, "T" + std::to_string(i));
  // A table handle is (session - 1) * 256 + table number: 2 * 256 + 5 = 517 here, and 256 + 5 =
  // 261 for the server's session 2.
  ASSERT_EQ(relation, 517);
  int16_t cursor = 0;
  for (int i = 1; i <= 7; ++i) cursor = int16_t(KdbOpenCursor(relation, "C"));
  // A cursor handle is session * 256 + cursor number, 3 * 256 + 7 = 775. The requests carry the
  // bare cursor number 7.
  ASSERT_EQ(cursor, 775);
  // First needs a record to return 1; on an empty table it gives KdbCursorNoRecord.
  AddRow(cursor, "Meier");

  EXPECT_EQ(KdbFirst(cursor), 1);
  EXPECT_EQ(RecordedOf(3019).back(), Request(3019, I16(7)));
  char buffer[200];
  EXPECT_EQ(KdbGetIndexNames(relation, buffer, 199), 0);
  EXPECT_EQ(RecordedOf(2009).back(), Request(2009, I16(261) + I16(199)));
  EXPECT_EQ(KdbGetCursorRelation(cursor), 517);

  TKdbTableSpec table;
  KdbGetTableName(relation, buffer, 199, 0);
  EXPECT_STREQ(buffer, "T5");
  // Results and buffers of these calls do not matter, they are made for their requests. Passing
  // one buffer for both outputs is good enough here.
  KdbGetMasterLink(relation, buffer, buffer, 10, 10);
  KdbGetTableInfo(relation, &table);
  KdbRegenerateIndexes(relation, "", nullptr);
  KdbExpandTableFileName(relation, "x", buffer, 100);
  for (int16_t opcode : {2000, 2001, 2015, 2020, 2030}) {
    ASSERT_FALSE(RecordedOf(opcode).empty()) << opcode;
    // These opcodes carry the bare table number 5 right after the header, unlike opcode 2009
    // above, which carries 261. A new table call has to use the form its opcode expects.
    EXPECT_EQ(TcvMemory::ReadInt16(RecordedOf(opcode).back().data(), 4), 5) << opcode;
  }
}

// Faults of the response, each on its own opcode of one server; the
// session stays in step for the next call.
TEST_F(KdbRemoteSessionTest, FaultyResponsesGiveTransportResults) {
  StartServer({"--fault", "3014:wrong-opcode", "--fault", "3011:wrong-marker", "--fault", "3015:empty", "--fault",
               "3085:short", "--fault", "3060:long", "--fault", "1006:long", "--long", "300000"});
  const int16_t session = OpenRemoteSession();
  const int16_t relation = CreateTable(session, "Kunden");
  const int16_t cursor = int16_t(KdbOpenCursor(relation, "C"));
  ASSERT_GT(cursor, 255);
  // The call is stored and made inside the loop, so each fault is followed at once by its own
  // follow-up call.
  struct TCase {
    const char* Name;
    std::function<TKdbResult()> Call;
    TKdbResult Expected;
  };
  TKdbLockInfo info;
  char names[100];
  const std::vector<TCase> cases = {
      {"another opcode", [&] { return KdbGetFieldCount(cursor); }, KdbErrCommunication},
      {"another marker", [&] { return KdbGetCurrentIndex(cursor); }, KdbErrCommunication},
      {"empty response", [&] { return KdbGetRecordCount(cursor); }, KdbErrServerUnavailable},
      {"short response", [&] { return KdbGetRecordSize(cursor); }, KdbErrCommunication},
      {"300,000-byte lock answer", [&] { return KdbGetLockInfo(cursor, &info); }, 0},
      {"long table list", [&] { return KdbGetTableNames(session, names, 99); }, 6},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Call(), c.Expected) << c.Name;
    // This opcode has no fault. A correct answer shows that the bad response was used up and not
    // left to be taken for this one.
    EXPECT_EQ(KdbGetFieldType(cursor, 2), ctString) << "after " << c.Name;
  }
  // The last case filled the buffer. Its result 6 is the length of this name.
  EXPECT_STREQ(names, "Kunden");

}

// A request larger than the socket takes fails as a write; the session
// stays in step.
TEST_F(KdbRemoteSessionTest, RequestTooLargeIsAWriteFailure) {
  StartServer();
  const int16_t session = OpenRemoteSession();
  const int16_t cursor = int16_t(KdbOpenCursor(CreateTable(session, "Kunden"), "C"));
  AddRow(cursor, "Meier");
  std::vector<uint8_t> huge(32 << 20);
  // The frame of a little over 32 MiB is sent as one message, so it fails whole and no part of it
  // reaches the server. The count below then gets its own answer and still finds the one record.
  EXPECT_EQ(KdbPutRecord(cursor, huge.data(), int32_t(huge.size())), KdbErrServerUnavailable);
  EXPECT_EQ(KdbGetRecordCount(cursor), 1);
}

TEST_F(KdbRemoteSessionTest, NoAnswerInTimeEndsTheConnection) {
  StartServer({"--fault", "3019:no-answer"});
  const int16_t session = OpenRemoteSession();
  const int16_t cursor = int16_t(KdbOpenCursor(CreateTable(session, "Kunden"), "C"));
  // Shortened after the setup, so that opening the session and creating the table keep the normal
  // waiting time.
  KdbRemoteSessionOf(session)->Timeout = 100;
  EXPECT_EQ(KdbFirst(cursor), KdbErrServerUnavailable);
  // The connection is given up after the first timeout, because a late answer to First could be
  // taken for the answer to Last. The missing 3020 frame below proves that nothing more was sent.
  EXPECT_EQ(KdbLast(cursor), KdbErrServerUnavailable);
  EXPECT_EQ(KdbGetRecordCount(cursor), KdbErrServerUnavailable);
  EXPECT_EQ(RecordedOf(3020).size(), 0u);
  // The close reports the dead connection and still frees the client's session, so its handle is
  // invalid afterwards.
  EXPECT_EQ(KdbCloseSession(session), KdbErrServerUnavailable);
  EXPECT_EQ(KdbSessionHandleKind(session), KdbHandleInvalid);
}

TEST_F(KdbRemoteSessionTest, BlobsTravelInChunks) {
  StartServer();
  const int16_t session = OpenRemoteSession();
  const int16_t cursor = int16_t(KdbOpenCursor(CreateTable(session, "Kunden"), "C"));
  std::vector<uint8_t> big(70000);
  // The pattern repeats every 26 bytes, which does not divide the chunk size: byte 4096 is an 'o',
  // not an 'a'. A chunk read to the wrong place would therefore be noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t('a' + i % 26);
  ASSERT_EQ(KdbInsert(cursor), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 3, big.data(), int32_t(big.size())), 0);
  ASSERT_EQ(KdbPostInsert(cursor), 0);
  const auto chunks = RecordedOf(3504);
  ASSERT_EQ(chunks.size(), 3u);
  // A write is announced with cursor, field and total length (3503), sent in chunks (3504) and
  // ended (3505).
  EXPECT_EQ(RecordedOf(3503).back(), Request(3503, I16(1) + I16(3) + I32(70000)));
  // 70000 = 2 * 32768 + 4464. In each chunk frame the offset stands at byte 6 and the size at byte
  // 10, after header and cursor.
  const int32_t sizes[] = {32768, 32768, 4464};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TcvMemory::ReadInt32(chunks[i].data(), 6), int32_t(i) * 32768);
    EXPECT_EQ(TcvMemory::ReadInt32(chunks[i].data(), 10), sizes[i]);
  }
  EXPECT_EQ(RecordedOf(3505).size(), 1u);

  ASSERT_EQ(KdbInsert(cursor), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 3, big.data(), 10000), 0);
  ASSERT_EQ(KdbPostInsert(cursor), 0);
  // Taken after the write, so that the comparison covers the frames of opening and reading alone.
  const size_t before = RecordedCount();
  uint16_t typeWord = 0;
  ASSERT_EQ(KdbOpenBlob(cursor, 3, -1, &typeWord), 10000);
  std::vector<uint8_t> read(10000);
  EXPECT_EQ(KdbReadBlob(cursor, read.data(), 10000), 10000);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), big.begin()));
  const auto frames = Recorded();
  std::vector<std::pair<int16_t, int32_t>> sent;
  // The number at byte 10 ends at byte 14, so shorter frames are entered with 0 instead of being
  // read past their end.
  for (size_t i = before; i < frames.size(); ++i)
    sent.emplace_back(TcvMemory::ReadInt16(frames[i].data(), 2),
                      frames[i].size() >= 14 ? TcvMemory::ReadInt32(frames[i].data(), 10) : 0);
  // Reading uses smaller chunks than writing: 10000 = 4096 + 4096 + 1808, between one frame that
  // opens the blob and one that ends the transfer.
  const std::vector<std::pair<int16_t, int32_t>> expected = {
      {3500, 0}, {3501, 4096}, {3501, 4096}, {3501, 1808}, {3502, 0}};
  EXPECT_EQ(sent, expected);
}

TEST_F(KdbRemoteSessionTest, RefusedChunkLeavesTheBufferAlone) {
  StartServer({"--fault", "3501:refuse-chunk"});
  const int16_t session = OpenRemoteSession();
  const int16_t cursor = int16_t(KdbOpenCursor(CreateTable(session, "Kunden"), "C"));
  const std::vector<uint8_t> text(5000, 'x');
  ASSERT_EQ(KdbInsert(cursor), 0);
  ASSERT_EQ(KdbWriteBlob(cursor, 3, text.data(), 5000), 0);
  ASSERT_EQ(KdbPostInsert(cursor), 0);
  uint16_t typeWord = 0;
  ASSERT_EQ(KdbOpenBlob(cursor, 3, -1, &typeWord), 5000);
  // The fill makes a single byte written by the failed read visible.
  std::vector<uint8_t> buffer(5000, 0x55);
  EXPECT_EQ(KdbReadBlob(cursor, buffer.data(), 5000), KdbErrEngine);
  EXPECT_EQ(buffer, std::vector<uint8_t>(5000, 0x55));
  // 5000 bytes would take two chunks, 4096 and 904. After the refusal the second is not asked for,
  // but the transfer is still ended with one 3502.
  EXPECT_EQ(RecordedOf(3501).size(), 1u);
  EXPECT_EQ(RecordedOf(3502).size(), 1u);
  // Writing nothing still ends the transfer.
  ASSERT_EQ(KdbEdit(cursor), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 3, nullptr, 0), 0);
  EXPECT_EQ(RecordedOf(3505).size(), 2u);
}

TEST_F(KdbRemoteSessionTest, CreateTableSendsRecordsInBlocks) {
  StartServer();
  const int16_t session = OpenRemoteSession();
  const TKdbTableSpec table = TableSpec("Neu");
  const TKdbFieldSpecList fields = {FieldSpec("Id", ctRecordId, 1), FieldSpec("A", ctString, 10), FieldSpec("B", ctString, 10),
                                    FieldSpec("C", ctMemo)};
  TKdbIntegrityRuleSpec key;
  key.SetName("FK");
  // The result is left unchecked on purpose: the test measures the request, which is sent whether
  // or not the server accepts the rule.
  KdbCreateTable(session, &table, u"", 4, fields, 0, {}, 0, {}, 1, {key});
  ASSERT_EQ(RecordedOf(1031).size(), 1u);
  // Header of 4 bytes plus 3176 bytes of fields. A changed size of the table, field or rule record
  // on the wire shows here.
  EXPECT_EQ(RecordedOf(1031)[0].size(), 4u + 3176u);
}

// The server closes the connection instead of answering; later it ends
// because its parent's pipe closes.
TEST_F(KdbRemoteSessionTest, ClosedConnectionAndParentGone) {
  StartServer({"--fault", "3020:close"});
  const int16_t session = OpenRemoteSession();
  const int16_t cursor = int16_t(KdbOpenCursor(CreateTable(session, "Kunden"), "C"));
  // The connection works up to this point; the table is empty, so First finds no record.
  EXPECT_EQ(KdbFirst(cursor), KdbCursorNoRecord);
  EXPECT_EQ(KdbLast(cursor), KdbErrServerUnavailable);
  // The client does not connect again by itself: the session stays unavailable after the server
  // has closed it.
  EXPECT_EQ(KdbFirst(cursor), KdbErrServerUnavailable);
  close(FToServer);
  FToServer = -1;
  int status = -1;
  // Waits for the server to end on its own and reaps it. The status must show a normal exit with
  // 0, not a signal.
  ASSERT_EQ(waitpid(FServer, &status, 0), FServer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  FServer = -1;
}

TEST_F(KdbRemoteSessionTest, KilledServerGivesUnavailable) {
  StartServer();
  const int16_t session = OpenRemoteSession();
  const int16_t cursor = int16_t(KdbOpenCursor(CreateTable(session, "Kunden"), "C"));
  KillServer();
  EXPECT_EQ(KdbFirst(cursor), KdbErrServerUnavailable);
  EXPECT_EQ(KdbLast(cursor), KdbErrServerUnavailable);
  // As after a timeout, closing cannot be confirmed by the server and says so.
  EXPECT_EQ(KdbCloseSession(session), KdbErrServerUnavailable);
}

// A raw client's malformed frames each get -108, and the server goes on.
TEST_F(KdbRemoteSessionTest, MalformedRequestsAreAnsweredAndServingGoesOn) {
  StartServer();
  // This socket type keeps message boundaries: one send is one frame and one recv is one answer,
  // without a length in front.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  // The structure is zeroed, so the path copied without its terminator still ends in a zero as
  // long as it is shorter than sun_path.
  address.sun_family = AF_UNIX;
  const std::string path = PipeFolder() + "/srv/KestrelDBServer";
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const auto exchange = [&](const std::vector<uint8_t>& Frame) {
    // MSG_NOSIGNAL turns a vanished server into a failed send instead of a signal that would end
    // the test program. A failed or empty recv gives an empty answer, which no case expects.
    send(fd, Frame.data(), Frame.size(), MSG_NOSIGNAL);
    std::vector<uint8_t> answer(100000);
    const ssize_t got = recv(fd, answer.data(), answer.size(), 0);
    answer.resize(size_t(std::max<ssize_t>(got, 0)));
    return answer;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Frame;
    std::vector<uint8_t> Answer;
  };
  // An answer repeats the request's opcode, or 0 where the frame is too short to hold one: the
  // first has 3 bytes, the header needs 4. The width of the result follows the opcode, so 3019
  // answers -108 in four bytes and the others in two.
  const std::vector<TCase> cases = {
      {"unreadable frame", {1, 0, 7}, I16(2) + I16(0) + I16(-108)},
      {"wrong marker", I16(3) + I16(1) + TextField("db"), I16(2) + I16(1) + I16(-108)},
      {"unknown opcode", Request(999), I16(2) + I16(999) + I16(-108)},
      {"text beyond the message", Request(1, I32(50) + I16(0)), I16(2) + I16(1) + I16(-108)},
      {"count that cannot fit", Request(1031, I16(1) + TextField(std::string(268, 0)) + I16(-3)),
       I16(2) + I16(1031) + I16(-108)},
      {"block of the wrong size", Request(3034, I16(1) + TextField("abc") + I32(1)), I16(2) + I16(3034) + I16(-108)},
      {"missing field", Request(3019), I16(2) + I16(3019) + I32(-108)},
      {"handle block of the wrong size", Request(1050, I16(1) + I16(0) + I32(2) + TextField("ab")),
       I16(2) + I16(1050) + I16(-108)},
  };
  for (const TCase& c : cases) EXPECT_EQ(exchange(c.Frame), c.Answer) << c.Name;
  // Sent on the same connection after all the bad frames. It gets session number 1, so none of
  // them opened a session.
  const std::vector<uint8_t> connected = exchange(Request(1, TextField("db")));
  EXPECT_EQ(connected, I16(2) + I16(1) + I16(1));
  // Another connection's handles are not this one's.
  EXPECT_EQ(exchange(Request(3019, I16(1))), I16(2) + I16(3019) + I32(KdbErrInvalidCursor));
  EXPECT_EQ(exchange(Request(2028, I16(300))), I16(2) + I16(2028) + I16(KdbErrInvalidRelation));
  EXPECT_EQ(exchange(Request(4010, I16(3))), I16(2) + I16(4010) + I16(KdbErrInvalidStatement));
  EXPECT_EQ(exchange(Request(1002, I16(2))), I16(2) + I16(1002) + I16(KdbErrInvalidSession));
  close(fd);
}

TEST_F(KdbRemoteSessionTest, TwoSessionsWorkSideBySide) {
  StartServer();
  const int16_t first = OpenRemoteSession("eins");
  const int16_t second = OpenRemoteSession("zwei");
  const int16_t a = int16_t(KdbOpenCursor(CreateTable(first, "Kunden"), "A"));
  const int16_t b = int16_t(KdbOpenCursor(CreateTable(second, "Kunden"), "B"));
  for (int i = 0; i < 3; ++i) {
    AddRow(a, "A" + std::to_string(i));
    if (i < 2) AddRow(b, "B" + std::to_string(i));
  }
  EXPECT_EQ(KdbGetRecordCount(a), 3);
  EXPECT_EQ(KdbGetRecordCount(b), 2);
  // The other session's cursor number, as this session's handle.
  const int16_t foreign = int16_t(second * 256 + (a & 0xFF));
  if ((a & 0xFF) != (b & 0xFF)) {
    EXPECT_EQ(KdbFirst(foreign), KdbErrInvalidCursor);
  }
}

// Two servers number their cursors alike: a cursor of one session handed
// to the other would be compiled against the other's cursor of the same
// number.  The client refuses it as the local calls do, and sends nothing.
TEST_F(KdbRemoteSessionTest, CompilingRefusesAnotherSessionsCursor) {
  StartServer();
  StartOtherServer("zweiter");
  const int16_t first = OpenRemoteSession("eins");
  const int16_t second = OpenRemoteSession("zwei", "zweiter");
  const int16_t a = int16_t(KdbOpenCursor(CreateTable(first, "Kunden"), "A"));
  const int16_t b = int16_t(KdbOpenCursor(CreateTable(second, "Kunden"), "B"));
  ASSERT_GT(a, 255);
  ASSERT_GT(b, 255);
  // The test means something just when both numbers agree, as in 257 and 513: sent to the wrong
  // server, the number would find a cursor there and no error would arise.
  ASSERT_EQ(a & 0xFF, b & 0xFF);
  std::vector<uint8_t> code(512);
  const int32_t size = int32_t(code.size());
  // The session's own cursor compiles first, so the refusals below come from the cursor and not
  // from the texts or the buffer.
  EXPECT_EQ(KdbCompileCondition(first, {a}, 0, code.data(), u"{Name} = 'x'", size), 0);
  EXPECT_EQ(KdbCompileExpression(first, 0, {a}, code.data(), u"{Name}", size), 0);
  const size_t conditions = RecordedOf(1030).size();
  const size_t expressions = RecordedOf(1050).size();
  // The second list hides the foreign cursor behind a valid one, so looking at the first entry
  // alone is not enough.
  for (const TKdbTableHdlList& cursors : {TKdbTableHdlList{b}, TKdbTableHdlList{a, b}}) {
    EXPECT_EQ(KdbCompileCondition(first, cursors, 0, code.data(), u"{Name} = 'x'", size), KdbErrInvalidCursor);
    EXPECT_EQ(KdbCompileExpression(first, 0, cursors, code.data(), u"{Name}", size), KdbErrInvalidCursor);
  }
  EXPECT_EQ(KdbCompileCondition(second, {a}, 0, code.data(), u"{Name} = 'x'", size), KdbErrInvalidCursor);
  EXPECT_EQ(KdbCompileExpression(second, 0, {a}, code.data(), u"{Name}", size), KdbErrInvalidCursor);
  // A local cursor is no cursor of a remote session either.
  const int16_t local = OpenFolderSession("lokal");
  const int16_t own = int16_t(KdbOpenCursor(AddTable(local, "T", 5, {{"Name", ctString, 10}}), "L"));
  ASSERT_GT(own, 0);
  EXPECT_EQ(KdbCompileCondition(first, {own}, 0, code.data(), u"{Name} = 'x'", size), KdbErrInvalidCursor);
  // Unchanged counts show that the refusals happened before any request was sent.
  EXPECT_EQ(RecordedOf(1030).size(), conditions);
  EXPECT_EQ(RecordedOf(1050).size(), expressions);
}

// Answers of a scripted server: handles and sizes from it are not taken on
// trust, and texts beyond a caller's buffer are cut.
TEST_F(KdbRemoteSessionTest, ServerNumbersAreChecked) {
  {
    // The scope ends this server before the next one takes the same name. Its session number 200
    // is refused as a communication error, and the open fails.
    TScriptedServer server(PipeFolder(), "fake", {ResponseFrame(1, I16(200))});
    EXPECT_EQ(KdbOpenSession("db@fake"), KdbErrCommunication);
  }
  const std::string long300(300, 'm');
  // A lock record with more bytes after it than the record holds.
  TKdbLockInfo locks;
  locks.SlotCount = 2;
  locks.OpenSessions = 1;
  locks.Entries = {{"Anna", 7, true, -1, 12}, {"", 0, false, 0, 0}};
  std::vector<uint8_t> lockBytes = locks.ToBytes();
  // The padding of ones after the record must not be read as more slots: the entries below stay at
  // two.
  lockBytes.resize(300000, 1);
  // The responses are played back in order, so the calls below must be made in exactly this
  // sequence. WriteBlob uses two of them, 3503 and 3505. The server's session is 2 and the
  // client's is 1, so 261 is table 5 and reaches the caller as handle 5, while 255 and 512 lie
  // outside the server session's tables.
  std::vector<std::vector<uint8_t>> responses = {
      ResponseFrame(1, I16(2)),
      ResponseFrame(3000, I16(256)),  // cursor slot 0
      ResponseFrame(1040, I16(255)),  // table 255
      ResponseFrame(1040, I16(512)),  // table 0
      ResponseFrame(1011, I16(261)),  // table 5: fine
      ResponseFrame(2001, I16(0) + TextField(long300) + TextField("own")),
      ResponseFrame(1027, I16(32767) + I32(10) + Wide(std::string(10, 'a'))),
      ResponseFrame(3060, I16(0) + I32(999999) + I32(300000) + lockBytes),
      ResponseFrame(1030, I16(0) + TextField("0123456789")),
      ResponseFrame(3069, I16(0)),
      ResponseFrame(2010, I16(0) + TextField(std::string("Alpha\0Beta\0Gamma\0", 17))),
      ResponseFrame(3503, I16(0)),
      ResponseFrame(3505, I16(KdbErrNoTransfer)),
      ResponseFrame(1006, I32(20000) + TextField(std::string(20000, 'T'))),
      {1, 2, 3},
  };
  TScriptedServer server(PipeFolder(), "fake", responses);
  const TKdbResult session = KdbOpenSession("db@fake");
  ASSERT_EQ(session, 1);
  // Limits the wait if the calls and the prepared responses ever fall out of step.
  KdbRemoteSessionOf(1)->Timeout = 2000;
  EXPECT_EQ(KdbOpenCursor(5, "C"), KdbErrCommunication);
  EXPECT_EQ(KdbFindTable(1, u"T"), KdbErrCommunication);
  EXPECT_EQ(KdbFindTable(1, u"T"), KdbErrCommunication);
  EXPECT_EQ(KdbOpenTable(1, u"T", u"", 0, 0, 0), 5);

  char master[256];
  char own[10];
  // The lengths leave out the terminator: 255 of the 300 characters are stored and the zero takes
  // the last byte of master.
  EXPECT_EQ(KdbGetMasterLink(5, master, own, 255, 9), 0);
  EXPECT_EQ(std::string(master), std::string(255, 'm'));
  EXPECT_STREQ(own, "own");

  char16_t links[6];
  // Five units and a terminator are stored, but the result is the full length 10, so the caller
  // can tell that the text was cut.
  EXPECT_EQ(KdbGetTableLinks(1, links, 5), 10);
  EXPECT_EQ(std::u16string(links), u"aaaaa");

  TKdbLockInfo info;
  EXPECT_EQ(KdbGetLockInfo(257, &info), 0);
  ASSERT_EQ(info.Entries.size(), 2u);
  EXPECT_EQ(info.OpenSessions, 1);
  EXPECT_EQ(info.Entries[0].ConnectionName, "Anna");
  EXPECT_EQ(info.Entries[0].SessionId, 7);
  EXPECT_TRUE(info.Entries[0].InUse);
  EXPECT_EQ(info.Entries[0].Lock, -1);
  EXPECT_EQ(info.Entries[0].LockedRecord, 12);
  EXPECT_FALSE(info.Entries[1].InUse);

  std::vector<uint8_t> code(12, 0xEE);
  // The answer brings ten bytes and is still refused for a buffer of 12, so more than the bare
  // bytes has to fit. The untouched fill shows that nothing is written in part.
  EXPECT_EQ(KdbCompileCondition(1, {257}, 0, code.data(), u"x", 12), KdbErrBufferTooSmall);
  EXPECT_EQ(code, std::vector<uint8_t>(12, 0xEE));

  // The response has a result but no code. The buffer still holds the fill, so the zero read below
  // was written by the call.
  EXPECT_EQ(KdbCompileCursorExpression(257, code.data(), u"x", 12), 0);
  EXPECT_EQ(TcvMemory::ReadInt32(code.data(), 0), 0);

  char list[12];
  std::memset(list, 'z', sizeof list);
  EXPECT_EQ(KdbGetLinkedTableNames(5, list, 12), 0);
  // Alpha and Beta with their zeros take 11 bytes, and the twelfth is the zero that ends the list.
  // Gamma is dropped whole rather than cut.
  EXPECT_EQ(std::string(list, 12), std::string("Alpha\0Beta\0\0zz", 12).substr(0, 12));

  // Marks that do not travel are refused without a request.
  int32_t marks[3] = {1, 2, 3};
  EXPECT_EQ(KdbGetMarks(257, marks), KdbErrNotSupported);
  // The next prepared response belongs to 3503. A request sent for the marks would use it up and
  // the write below would fail.
  EXPECT_EQ(KdbMarkRecords(257, marks, 2), KdbErrNotSupported);

  // The result is 0 although the ending of the transfer was answered with KdbErrNoTransfer.
  EXPECT_EQ(KdbWriteBlob(257, 2, nullptr, 0), 0);

  // A table list longer than the first buffer arrives whole.
  std::vector<char> names(20001, 0);
  EXPECT_EQ(KdbGetTableNames(1, names.data(), 20000), 20000);
  EXPECT_EQ(std::string(names.data()), std::string(20000, 'T'));
  // A response of 3 bytes cannot hold its frame.
  EXPECT_EQ(KdbGetFieldCount(257), KdbErrCommunication);
}

}  // namespace
