/*
 * Runs both ends of DDE conversations in one process, over a session bus the fixture starts for
 * each test, mostly with a form as the server. The manager is reset once the bus is up and again
 * before the bus goes, so no test sees the topics or the failed start of another. Results that
 * come later over the bus are awaited with WaitUntil, which runs events. Time limits are tested
 * with a clock moved by hand.
 */
#include "platform/ui/dde/HldDdeMan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "platform/os/Clock.h"
#include "platform/ui/Forms.h"
#include "platform/ui/tests/support/PrivateSessionBus.h"

namespace {

// Runs events until Done holds; false when it did not within five seconds.
bool WaitUntil(const std::function<bool()>& Done) {
  // Measures real time and not TimeSource(), so the limit also holds in a test that moves the
  // clock by hand.
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A form serving the topic of its caption, answering requests with the
// item in brackets.
struct TServedForm {
  explicit TServedForm(const std::string& Caption) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetCaption(Caption);
    // Made after the caption is set, so the component registers with its final topic at once.
    Conv = new TDdeServerConv(Form.get());
    Conv->OnEvaluateItem = [](const std::string& Item) { return "[" + Item + "]"; };
    // The handler keeps this, so the struct must stay where it was built.
    Conv->OnExecuteMacro = [this](TObject*, const TStringList& Lines) { Executed = Lines.Strings(); };
    Item = new TDdeServerItem(Form.get());
    Item->SetServerConv(Conv);
  }
  std::unique_ptr<TForm> Form;
  TDdeServerConv* Conv;
  TDdeServerItem* Item;
  std::vector<std::string> Executed;
};

class DdeTest : public ::testing::Test {
protected:
  void SetUp() override {
    FBus = std::make_unique<TPrivateSessionBus>();
    TDdeMgr::Reset();
  }
  void TearDown() override {
    TDdeMgr::Reset();
    SetTimeSource(nullptr);
    FBus.reset();
  }
  std::unique_ptr<TDdeClientConv> Open(const std::string& Service, const std::string& Topic) {
    auto conv = std::make_unique<TDdeClientConv>(nullptr);
    // Manual mode comes first: in automatic mode SetLink() would try to open the link itself,
    // before OpenLink() is called.
    conv->SetConnectMode(TDataMode::ddeManual);
    conv->SetLink(Service, Topic);
    conv->OpenLink();
    return conv;
  }
  std::unique_ptr<TPrivateSessionBus> FBus;
};

TEST(DdeNames, BusNamesAndServices) {
  EXPECT_EQ(DdeBusName("kestreldb-studio", "Kunde", 42),
            "example.corvane.KestrelDB.Dde.S4B45535452454C44422D53545544494F.T4B554E4445.P42");
  // Case does not matter; Windows-1252 letters are upper-cased too.
  EXPECT_EQ(DdeBusName("Dataview", "b\xE4r", 7), DdeBusName("DATAVIEW", "B\xC4R", 7));
  EXPECT_EQ(DdeBusName("a", "\xE4", 1), "example.corvane.KestrelDB.Dde.S41.TC4.P1");
  // The topic alone becomes 240 digits. With the 29 characters of the prefix, ".S" and 16 digits,
  // ".T" and ".P1" the name would have 292 characters, past the limit of 255.
  EXPECT_THROW(DdeBusName("dataview", std::string(120, 'x'), 1), EDdeError);
  // The last case shows the order: the folder goes first, leaving "a.b.c", which is cut to "a".
  // Cutting "./a.b.c" at its first dot would leave nothing.
  struct Case {
    const char* File;
    const char* Service;
  } cases[] = {{"/usr/bin/kestreldb-studio", "kestreldb-studio"},
               {"/opt/app/Kunden.bin", "Kunden"},
               {"dataview.alt", "dataview"},
               {"./a.b.c", "a"}};
  for (const Case& c : cases) EXPECT_EQ(DdeServiceOf(c.File), c.Service) << c.File;
}

TEST_F(DdeTest, ClientTalksToTheTopicOfAFormCaption) {
  TServedForm served("Kunden Liste");
  int closed = 0;
  // An empty service reaches the topic; the topic ignores case.
  auto client = Open("", "KUNDEN liste");
  ASSERT_TRUE(client->Connected()) << client->LastErrorText();
  client->OnClose = [&](TObject*) { ++closed; };
  EXPECT_EQ(client->RequestData("Kunde.Name"), "[Kunde.Name]");
  // Umlauts cross the bus intact.
  EXPECT_EQ(client->RequestData("Stra\xDF" "e"), "[Stra\xDF" "e]");

  ASSERT_TRUE(client->ExecuteMacro("Zeile1\r\nZeile2", true));
  // A second execute before the first completed is refused.
  EXPECT_FALSE(client->ExecuteMacro("noch", true));
  ASSERT_TRUE(WaitUntil([&] { return !client->Waiting(); }));
  EXPECT_EQ(served.Executed, (std::vector<std::string>{"Zeile1", "Zeile2"}));

  // A poked and advised item answers its lines, not an evaluation.
  EXPECT_TRUE(client->PokeData("X", "abc"));
  TDdeClientItem item(nullptr);
  int changes = 0;
  item.OnChange = [&](TObject*) { ++changes; };
  item.SetDdeConv(client.get());
  // Naming the item starts the advise loop, so the conversation has to be set before. The poked
  // text is there at once, with no wait for events.
  item.SetDdeItem("X");
  EXPECT_EQ(item.Text(), "abc");
  EXPECT_EQ(client->RequestData("X"), "abc");
  EXPECT_EQ(client->RequestData("Y"), "[Y]");
  served.Item->SetLines({"neu", "zwei"});
  // With FormatChars left false, the two characters of the line break arrive as two spaces.
  ASSERT_TRUE(WaitUntil([&] { return item.Text() == "neu  zwei"; })) << item.Text();
  // An empty name ends the advise loop and clears the item's text; a request for X is evaluated
  // again.
  item.SetDdeItem("");
  served.Item->SetLines({"danach"});
  EXPECT_EQ(client->RequestData("X"), "[X]");
  EXPECT_EQ(item.Text(), "");
  EXPECT_EQ(closed, 0);
  item.SetDdeConv(nullptr);
}

TEST_F(DdeTest, FreeingTheServerEndsItsConversations) {
  auto served = std::make_unique<TServedForm>("Auftrag");
  auto client = Open("kdb_platform_ui_tests", "Auftrag");
  ASSERT_TRUE(client->Connected()) << client->LastErrorText();
  int closed = 0;
  client->OnClose = [&](TObject*) { ++closed; };
  ASSERT_EQ(TDdeMgr::Instance()->ConversationCount(), 1);
  // Freeing the form frees its server component, whose destructor closes the conversation within
  // this call, so the count is zero before events run.
  served.reset();
  EXPECT_EQ(TDdeMgr::Instance()->ConversationCount(), 0);
  // The client's next request reaches nothing and it sees the end.
  EXPECT_EQ(client->RequestData("Nr"), std::nullopt);
  ASSERT_TRUE(WaitUntil([&] { return closed == 1; }));
  EXPECT_FALSE(client->Connected());
}

TEST_F(DdeTest, FailedLinksSayWhy) {
  TServedForm served("Kunde");
  struct Case {
    const char* Service;
    const char* Topic;
    const char* Error;
  } cases[] = {
      {"Gibtsnicht", "X", "DDE-Dienst Gibtsnicht ist nicht erreichbar."},
      {"kdb_platform_ui_tests", "Lieferant", "DDE-Thema Lieferant wird von kdb_platform_ui_tests nicht angeboten."},
  };
  // The served form makes the second case differ from the first: there the service is found and
  // only the topic is missing.
  for (const Case& c : cases) {
    auto client = Open(c.Service, c.Topic);
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(client->LastErrorText(), c.Error);
    // Nothing is sent on a link that is not open.
    EXPECT_FALSE(client->ExecuteMacro("x", false));
    EXPECT_FALSE(client->PokeData("x", "y"));
    EXPECT_EQ(client->RequestData("x"), std::nullopt);
  }
  auto automatic = std::make_unique<TDdeClientConv>(nullptr);
  // A new conversation is in automatic mode, so SetLink() tries to connect by itself; after the
  // failure no service name is kept.
  EXPECT_FALSE(automatic->SetLink("Gibtsnicht", "X"));
  EXPECT_EQ(automatic->DdeService(), "");
}

// A partner that accepts a connection and never answers a call after it.
class TSilentPartner : public QDBusVirtualObject {
public:
  // Returning true marks the message as handled, so Qt sends no error reply and the caller is left
  // waiting.
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
    if (Message.member() == QLatin1String("Connect")) Connection.send(Message.createReply({true, 1u}));
    return true;
  }
  QString introspect(const QString&) const override { return QString(); }
};

TEST_F(DdeTest, WaitsEndByTheClockOrThePartnersEnd) {
  TSilentPartner partner;
  {
    // A connection of its own can be dropped later without touching the client's. The block ends
    // this handle early, because the connection closes only when its last handle is gone.
    QDBusConnection silent = QDBusConnection::connectToBus(
        QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("silent"));
    ASSERT_TRUE(silent.registerService(QString::fromStdString(DdeBusName("stumm", "T", getpid()))));
    silent.registerVirtualObject(QStringLiteral("/Dde"), &partner);
  }
  TManualTimeSource clock;
  SetTimeSource(&clock);
  auto client = Open("stumm", "T");
  ASSERT_TRUE(client->Connected()) << client->LastErrorText();

  // An execute that is never completed blocks the channel for 10,000 ms,
  // then counts as failed.
  ASSERT_TRUE(client->ExecuteMacro("a", true));
  EXPECT_FALSE(client->ExecuteMacro("b", true));
  // At 9,999 ms the execute still blocks the poke; one more millisecond reaches the limit and
  // frees the channel. The poke's true says only that it was sent, as the partner does not answer.
  clock.Advance(9999);
  EXPECT_FALSE(client->PokeData("X", "y"));
  clock.Advance(1);
  EXPECT_TRUE(client->PokeData("X", "y"));

  // A request waits until the clock passes 10,000 ms; events go on.
  int ticks = 0;
  // Each tick moves the clock by 1,000 ms, so ten ticks reach the limit in a few real
  // milliseconds. They fire only because RequestData() runs events while it waits.
  QTimer advance;
  advance.setInterval(1);
  QObject::connect(&advance, &QTimer::timeout, [&] {
    ++ticks;
    clock.Advance(1000);
  });
  advance.start();
  EXPECT_EQ(client->RequestData("Nr"), std::nullopt);
  advance.stop();
  EXPECT_GE(ticks, 10);
  EXPECT_TRUE(client->Connected());

  // The partner leaves: the next request answers at once.
  QDBusConnection::disconnectFromBus(QStringLiteral("silent"));
  ASSERT_TRUE(WaitUntil([&] { return !client->Connected(); }));
  ticks = 0;
  // Nothing moves the clock any more, so a request that waited for the time limit would not
  // return.
  EXPECT_EQ(client->RequestData("Nr"), std::nullopt);
  EXPECT_EQ(ticks, 0);
}

TEST_F(DdeTest, NoSessionBusIsToldOnceAndTheProgramGoesOn) {
  // Kept so that the variable can be put back at the end of the test, for code that runs after it.
  const std::string address = FBus->Address();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_THROW(TDdeMgr::Instance(), EDdeError);
  EXPECT_EQ(TDdeMgr::Instance(), nullptr);
  // Building the server component must not throw here: it finds no manager and stays unregistered.
  TServedForm served("Kunde");
  auto client = Open("dataview", "Kunde");
  EXPECT_FALSE(client->Connected());
  EXPECT_EQ(client->LastErrorText(),
            "DDE Error - conversation not established (org.freedesktop.DBus.Error.NoServer)");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

}  // namespace
