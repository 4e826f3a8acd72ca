// The data window's DDE topic, talked to over a private session bus.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldEdit.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/ui/dde/HldDdeMan.h"
#include "platform/ui/tests/support/PrivateSessionBus.h"

namespace {

class DataWindowDdeTest : public DataWindowTest {
protected:
  void SetUp() override {
    FBus = std::make_unique<TPrivateSessionBus>();
    TDdeMgr::Reset();
    DataWindowTest::SetUp();
    if (HasFatalFailure()) return;
    UseScripting();
    Open(WriteDefaultForm());
    FWindow->SetCaption("Kunde");
    FClient = std::make_unique<TDdeClientConv>(nullptr);
    FClient->SetConnectMode(TDataMode::ddeManual);
    FClient->SetLink("", "Kunde");
    ASSERT_TRUE(FClient->OpenLink()) << FClient->LastErrorText();
  }
  void TearDown() override {
    FClient.reset();
    DataWindowTest::TearDown();
    TDdeMgr::Reset();
    FBus.reset();
  }
  std::string Request(const std::string& Item) { return FClient->RequestData(Item).value_or("<nichts>"); }

  std::unique_ptr<TPrivateSessionBus> FBus;
  std::unique_ptr<TDdeClientConv> FClient;
};

TEST_F(DataWindowDdeTest, RequestsAreEvaluatedByTheWindow) {
  std::string nameEdit;
  for (TComponent* control : FWindow->FormControls())
    if (auto* edit = dynamic_cast<THldDBEdit*>(control); edit != nullptr && nameEdit.empty() && edit->GetDataField() == "Name")
      nameEdit = edit->Name();
  ASSERT_FALSE(nameEdit.empty());
  std::string syntaxError;
  try {
    FWindow->Evaluate("1 +");
  } catch (const Exception& e) {
    syntaxError = WideToAnsi(e.Message()) + ".";
  }
  ASSERT_FALSE(syntaxError.empty());
  struct Case {
    std::string Item;
    std::string Answer;
  } cases[] = {
      {"Kunde.Name", Utf8ToAnsi("Bäckerei Huber")},
      // Name(Arg) asks for Arg.Name.
      {"Text(" + nameEdit + ")", Request(nameEdit + ".Text")},
      {"Kunde.Ort", Utf8ToAnsi("München")},
      // Only an argument that closes the item turns it around.
      {"(Kunde.Nr) + 1", "2"},
      {"1 +", syntaxError},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(c.Item), c.Answer) << c.Item;
}

TEST_F(DataWindowDdeTest, ExecutesRunAsOneActionAndTheWindowsEndEndsTheTalk) {
  std::vector<std::string> actions;
  FWindow->Hooks().OnRunAction = [&](IHldDataWindow&, TKdbEasyModule*, bool, bool, int32_t,
                                     const std::string& Action) { actions.push_back(Action); };
  ASSERT_TRUE(FClient->ExecuteMacro("Eins()\r\nZwei()", true));
  while (FClient->Waiting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(actions, (std::vector<std::string>{"Eins()\r\nZwei()"}));

  // A poked item is kept, not evaluated, for the client that advises it.
  EXPECT_TRUE(FClient->PokeData("X", "abc"));
  TDdeClientItem item(nullptr);
  item.SetDdeConv(FClient.get());
  item.SetDdeItem("X");
  EXPECT_EQ(Request("X"), "abc");
  item.SetDdeConv(nullptr);

  FWindow.reset();
  EXPECT_EQ(FClient->RequestData("Kunde.Name"), std::nullopt);
}

// Two windows of one form serve one topic.  Freeing the window a client
// talks to ends that talk: the client's next request answers nothing and
// it sees the end, while a new client is answered by the other window.
TEST_F(DataWindowDdeTest, FreeingOneOfTwoWindowsOfATopicEndsOnlyItsTalks) {
  std::unique_ptr<THldDataWindow> first = std::move(FWindow);
  Open(WriteDefaultForm());
  FWindow->SetCaption("Kunde");
  Run("ActSearchLast");
  int closed = 0;
  FClient->OnClose = [&](TObject*) { ++closed; };
  EXPECT_EQ(Request("Kunde.Name"), Utf8ToAnsi("Bäckerei Huber"));

  first.reset();
  EXPECT_EQ(FClient->RequestData("Kunde.Name"), std::nullopt);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(FClient->Connected());
  TDdeClientConv other(nullptr);
  other.SetConnectMode(TDataMode::ddeManual);
  other.SetLink("", "Kunde");
  ASSERT_TRUE(other.OpenLink()) << other.LastErrorText();
  EXPECT_EQ(other.RequestData("Kunde.Name"), "Wagner");
}

// The sample's Kunde form shown by a copy of dataview named dataview.alt,
// which serves as "dataview"; clients are separate programs.
class DataWindowDdeProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    const std::string sample = FDir.filePath("sample").toStdString();
    ASSERT_EQ(std::system((std::string(KDB_MAKE_SAMPLE) + " '" + sample + "' > /dev/null").c_str()), 0);
    const QString copy = FDir.filePath("dataview.alt");
    ASSERT_TRUE(QFile::copy(KDB_DATAVIEW, copy));
    FServer.start(copy, {QString::fromStdString(sample + "/Kunden.kdb"), "Kunde", "--user-mode", "1"});
    ASSERT_TRUE(FServer.waitForStarted());
  }
  void TearDown() override {
    FServer.kill();
    FServer.waitForFinished();
  }
  // The client's lines: "open" or "failed: ...", then one per command.
  QStringList Client(const QStringList& Args) {
    QProcess client;
    client.start(KDB_DDE_CLIENT, Args);
    client.waitForFinished(60000);
    return QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }

  TPrivateSessionBus FBus;
  QTemporaryDir FDir;
  QProcess FServer;
};

TEST_F(DataWindowDdeProcessTest, AnotherProgramReadsTheWindow) {
  // The first client waits until the window serves its topic.
  const QStringList lines = Client({"--wait", "dataview", "Kunde.Kunde", "request", "Kunde.Name", "request",
                                    "(Kunde.Nr) + 1", "request", "Kunde.Ort(", "poke", "X", "abc", "advise", "X",
                                    "request", "X", "request", "1 +"});
  ASSERT_EQ(lines.size(), 8) << lines.join('|').toStdString();
  EXPECT_EQ(lines.mid(0, 3), (QStringList{"open", "= Bäckerei Huber", "= 2"}));
  // Unchanged, an item that is no expression answers its error.
  EXPECT_TRUE(lines[3].endsWith('.') && lines[3].size() > 3) << lines[3].toStdString();
  // A poked item answers its lines to the client that advises it.
  EXPECT_EQ(lines.mid(4, 3), (QStringList{"= 1", "= abc", "= abc"}));
  EXPECT_TRUE(lines[7].endsWith('.')) << lines[7].toStdString();

  // An empty service reaches the topic.
  EXPECT_EQ(Client({"", "kunde.kunde", "request", "Kunde.Ort"}), (QStringList{"open", "= München"}));
  // Another user's program is refused by the bus itself.
  if (getuid() == 0) {
    const QStringList other = Client({"--as-user", "65534", "dataview", "Kunde.Kunde", "request", "Kunde.Name"});
    ASSERT_EQ(other.size(), 1);
    EXPECT_TRUE(other[0].startsWith("failed: ")) << other[0].toStdString();
  }
}

// A server that stops answering holds a request until the clock passes
// 10,000 ms, while this program's events go on; one that was killed
// answers nothing at once.
TEST_F(DataWindowDdeProcessTest, AStoppedServerEndsTheWaitByTheClockAKilledOneAtOnce) {
  ASSERT_EQ(Client({"--wait", "dataview", "Kunde.Kunde"}), QStringList{"open"});
  // The clock and the manager are this test's alone.
  struct TOwnClock : TManualTimeSource {
    TOwnClock() {
      TDdeMgr::Reset();
      SetTimeSource(this);
    }
    ~TOwnClock() override {
      SetTimeSource(nullptr);
      TDdeMgr::Reset();
    }
  } clock;
  {
    TDdeClientConv client(nullptr);
    client.SetConnectMode(TDataMode::ddeManual);
    client.SetLink("dataview", "Kunde.Kunde");
    ASSERT_TRUE(client.OpenLink()) << client.LastErrorText();
    EXPECT_EQ(AnsiToUtf8(client.RequestData("Kunde.Name").value_or("")), "Bäckerei Huber");

    ASSERT_EQ(::kill(pid_t(FServer.processId()), SIGSTOP), 0);
    int ticks = 0;
    QTimer advance;
    advance.setInterval(1);
    QObject::connect(&advance, &QTimer::timeout, [&] {
      ++ticks;
      clock.Advance(1000);
    });
    advance.start();
    EXPECT_EQ(client.RequestData("Kunde.Name"), std::nullopt);
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(client.Connected());

    ASSERT_EQ(::kill(pid_t(FServer.processId()), SIGKILL), 0);
    FServer.waitForFinished();
    QElapsedTimer gone;
    gone.start();
    while (client.Connected() && gone.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(client.Connected());
    ticks = 0;
    EXPECT_EQ(client.RequestData("Kunde.Name"), std::nullopt);
    EXPECT_EQ(ticks, 0);
    advance.stop();
  }
}

}  // namespace
