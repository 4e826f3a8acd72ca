// The DDE transport on the D-Bus session bus: bus names, connections, the
// topic's bus object and the bounded waits.
#include "platform/ui/dde/HldDdeBus.h"

#include <unistd.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <climits>
#include <memory>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/ui/dde/HldDdeMan.h"

namespace {

// The bus takes names of at most 255 characters.
constexpr size_t MaxBusName = 255;
// Topics and items are read up to this many characters.
constexpr size_t MaxName = 4096;

// Windows-1252 upper case, byte by byte.
unsigned char UpperAnsi(unsigned char C) {
  if (C >= 'a' && C <= 'z') return C - 32;
  // The accented letters lie 32 apart as in ASCII: 0xE4 becomes 0xC4. 0xF7 is the division sign
  // and has no upper case; 0xDF lies below the range and stays.
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return C - 32;
  // These three have their capitals 16 below, for example 0x9A and 0x8A. 0xFF is the odd one out,
  // with its capital at 0x9F.
  if (C == 0x9A || C == 0x9C || C == 0x9E) return C - 16;
  if (C == 0xFF) return 0x9F;
  return C;
}

// Two hex digits per byte make any text legal inside a bus name, and raising the case first makes
// names that differ only in case equal: "Ab" and "AB" both give "4142". Empty text gives an empty
// string, so callers put a letter in front, which also keeps a name element from starting with a
// digit.
std::string HexUpper(const std::string& Text) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : Text.substr(0, MaxName)) {
    const unsigned char u = UpperAnsi(c);
    hex += Digits[u >> 4];
    hex += Digits[u & 15];
  }
  return hex;
}

QString Utf8(const std::string& Ansi) { return QString::fromStdString(AnsiToUtf8(Ansi)); }
// A missing argument reads as empty text. The cut is made after the conversion, so it counts
// Windows-1252 characters.
std::string Ansi(const QVariant& Value) { return Utf8ToAnsi(Value.toString().toStdString()).substr(0, MaxName); }

}  // namespace

// The common start of the names DdeBusName makes, up to where the process id follows. Service "Ab"
// and topic "x" give the prefix and ".S4142.T58.P". With an empty service it stops after ".S",
// which fits every service, and the topic is not used.
std::string DdeBusNameStem(const std::string& Service, const std::string& Topic) {
  std::string stem = std::string(DdeBusPrefix) + ".S";
  if (!Service.empty()) stem += HexUpper(Service) + ".T" + HexUpper(Topic) + ".P";
  return stem;
}

// The process id lets several programs serve the same service and topic side by side. Each
// character of service and topic takes two in the name, so long ones can pass the limit; that
// raises EDdeError here, before the bus is asked.
std::string DdeBusName(const std::string& Service, const std::string& Topic, int64_t Pid) {
  const std::string name =
      std::string(DdeBusPrefix) + ".S" + HexUpper(Service) + ".T" + HexUpper(Topic) + ".P" + std::to_string(Pid);
  if (name.size() > MaxBusName)
    throw EDdeError(DdeErrorText(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")));
  return name;
}

// Must stay equal to the topic element DdeBusName writes, because the client compares the two to
// find who serves a topic.
std::string DdeTopicElement(const std::string& Topic) { return std::string("T").append(HexUpper(Topic)); }

std::string DdeServiceOf(const std::string& ProgramFile) {
  // Without a separator find_last_of gives npos, and npos + 1 is 0, so a bare name is taken whole.
  // The cut is at the first dot: "bin/Kunden.neu.exe" gives "Kunden".
  std::string name = ProgramFile.substr(ProgramFile.find_last_of("/\\") + 1);
  return name.substr(0, name.find('.'));
}

std::string DdeErrorText(const QString& ErrorName) {
  const std::string name = ErrorName.toStdString();
  // Only the last element of the error name decides. Names not listed here get the general text,
  // and the bus's own name stays visible in brackets in each case.
  if (ErrorName.endsWith(QLatin1String(".NoMemory")))
    return "Error occurred when DDE ran out of memory (" + name + ")";
  if (ErrorName.endsWith(QLatin1String(".NoServer")) || ErrorName.endsWith(QLatin1String(".Disconnected")) ||
      ErrorName.endsWith(QLatin1String(".ServiceUnknown")))
    return "DDE Error - conversation not established (" + name + ")";
  return "An error returned from DDE  (" + name + ")";
}

// --- Connections ---

TDdeConnection::TDdeConnection() : FBus(QString()) {
  // Qt keeps connections under process-wide names and hands out the existing one for a name
  // already in use. The counter gives each object a name, and so a connection, of its own.
  static QAtomicInt Count;
  FName = QStringLiteral("kdb-dde-%1").arg(Count.fetchAndAddRelaxed(1));
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty()) throw EDdeError(DdeErrorText(QStringLiteral("org.freedesktop.DBus.Error.NoServer")));
  FBus = QDBusConnection::connectToBus(QString::fromUtf8(address), FName);
  if (!FBus.isConnected()) {
    const QString error = FBus.lastError().isValid() ? FBus.lastError().name()
                                                      : QStringLiteral("org.freedesktop.DBus.Error.NoServer");
    // The destructor does not run when a constructor throws, so the name has to be taken out of
    // Qt's table here.
    QDBusConnection::disconnectFromBus(FName);
    throw EDdeError(DdeErrorText(error));
  }
}

// Qt closes a connection only when its last handle is gone, so this object's own handle is dropped
// first. A copy held elsewhere, as in TDdeClientBus, keeps it open until then.
TDdeConnection::~TDdeConnection() {
  FBus = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(FName);
}

namespace {

// The calls waited for on this thread, innermost last.  One clock ticks
// while any wait runs and checks each one's deadline (read through
// TimeSource(), which a test may move on) and its partner; it is started
// by the first wait and stops on the first tick that finds none, so that a
// run of calls answered quickly registers no timer per call.  The event
// loops are kept per depth for the next calls.
class TDdeWaits {
public:
  // One running wait. It lives on the stack of Wait and points at the caller's function, so it
  // must not outlast that call. Gone may hold an empty function, which means that no partner is
  // watched.
  struct TWait {
    QEventLoop* Loop;
    int64_t Deadline;
    const std::function<bool()>* Gone;
    bool Ended;
  };

  // This thread's waits, made anew for each application (its clock and
  // loops belong to the application's event dispatcher).
  static TDdeWaits& Current() {
    static thread_local std::unique_ptr<TDdeWaits> waits;
    // The QPointer turns null when the application is destroyed, so a new application at the same
    // address is not taken for the old one.
    static thread_local QPointer<QCoreApplication> application;
    if (waits == nullptr || application != QCoreApplication::instance()) {
      waits.reset(new TDdeWaits);
      application = QCoreApplication::instance();
    }
    return *waits;
  }

  // Runs the event loop until Call is finished or the wait ends.
  void Wait(QDBusPendingCall& Call, int64_t Deadline, const std::function<bool()>& Gone) {
    // The loop is chosen by depth: the first wait runs in FLoops[0], and one begun by an event
    // handler inside it in FLoops[1].
    if (FLoops.size() <= FWaits.size()) FLoops.push_back(std::make_unique<QEventLoop>());
    TWait wait{FLoops[FWaits.size()].get(), Deadline, &Gone, false};
    QDBusPendingCallWatcher watcher(Call);
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, wait.Loop, &QEventLoop::quit);
    FWaits.push_back(&wait);
    if (!FClock.isActive()) FClock.start();
    // The answer may have come before the loop starts; then there is nothing to run.
    if (!Call.isFinished()) wait.Loop->exec();
    // The last entry is this call's own, since a wait begun inside exec has returned before exec
    // does.
    FWaits.pop_back();
  }

private:
  TDdeWaits() {
    // In milliseconds: a passed deadline or a lost partner is noticed about one tick late.
    FClock.setInterval(10);
    QObject::connect(&FClock, &QTimer::timeout, [this] { Tick(); });
  }

  // Looks at outer waits too. An outer one that has run out is told to quit now, but returns only
  // after the inner ones have. Gone must not begin a wait of its own, because the list is being
  // walked while it is asked.
  void Tick() {
    if (FWaits.empty()) {
      FClock.stop();
      return;
    }
    const int64_t now = TimeSource().TickCount();
    for (TWait* wait : FWaits)
      if (!wait->Ended && (now >= wait->Deadline || (*wait->Gone && (*wait->Gone)()))) {
        // Keeps later ticks from asking Gone again and quitting the loop a second time while the
        // wait is still unwinding.
        wait->Ended = true;
        wait->Loop->quit();
      }
  }

  std::vector<TWait*> FWaits;
  std::vector<std::unique_ptr<QEventLoop>> FLoops;
  QTimer FClock;
};

}  // namespace

// The application's other events are handled during the wait, so further calls may be made, served
// and ended before this one returns. An answer without arguments comes back as an empty list,
// which is not the same as nothing.
std::optional<QVariantList> DdeCall(QDBusConnection& Bus, const QDBusMessage& Message, int64_t Timeout,
                                    const std::function<bool()>& Gone, QString* ErrorName) {
  // The bus's own time-out stays far beyond ours: the wait decides.
  QDBusPendingCall call = Bus.asyncCall(Message, 120000);
  if (!call.isFinished()) TDdeWaits::Current().Wait(call, TimeSource().TickCount() + Timeout, Gone);
  // Time ran out or the partner left. ErrorName stays untouched here, so a caller that tests it
  // must start with an empty one.
  if (!call.isFinished()) return std::nullopt;
  const QDBusMessage reply = call.reply();
  if (reply.type() != QDBusMessage::ReplyMessage) {
    if (ErrorName != nullptr) *ErrorName = reply.errorName();
    return std::nullopt;
  }
  return reply.arguments();
}

// --- The topic's bus object ---

TDdeEndpoint::TDdeEndpoint(TDdeMgr& Manager, const std::string& Topic, const std::string& BusName)
    : FManager(Manager), FTopic(Topic), FBusName(BusName) {
  QDBusConnection& bus = FConnection.Bus();
  // The bus name is what clients search for, so an endpoint without it is useless. When this
  // throws, the FConnection member ends the connection.
  if (!bus.registerService(QString::fromStdString(BusName)))
    throw EDdeError(DdeErrorText(bus.lastError().isValid() ? bus.lastError().name()
                                                           : QStringLiteral("org.freedesktop.DBus.Error.Failed")));
  // As a virtual object the endpoint gets each call unparsed in handleMessage, which lets Handle
  // check members and signatures itself.
  bus.registerVirtualObject(QStringLiteral("/Dde"), this);
  // A conversation ends when its client leaves the bus.
  FClients = new QDBusServiceWatcher(this);
  FClients->setConnection(bus);
  FClients->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  // The bus does not give a unique connection name out twice, so a client that has left need not
  // be watched any longer.
  connect(FClients, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& Client) {
    FClients->removeWatchedService(Client);
    FManager.ClientLeft(Client.toStdString());
  });
}

TDdeEndpoint::~TDdeEndpoint() { Retire(); }

// Called by the destructor as well, hence the guard against a second run. The flag is set first,
// since calls already queued for the UI thread still reach Handle and are refused there.
void TDdeEndpoint::Retire() {
  if (FRetired) return;
  FRetired = true;
  // From here on a client leaving the bus is no longer reported to the manager.
  FClients->disconnect(this);
  FConnection.Bus().unregisterObject(QStringLiteral("/Dde"));
  FConnection.Bus().unregisterService(QString::fromStdString(FBusName));
}

QString TDdeEndpoint::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"example.corvane.KestrelDB.Dde1\">"
      "<method name=\"Connect\"><arg direction=\"out\" type=\"b\"/><arg direction=\"out\" type=\"u\"/></method>"
      "<method name=\"Disconnect\"><arg direction=\"in\" type=\"u\"/></method>"
      "<method name=\"Execute\"><arg direction=\"in\" type=\"u\"/><arg direction=\"in\" type=\"s\"/>"
      "<arg direction=\"out\" type=\"b\"/></method>"
      "<method name=\"Poke\"><arg direction=\"in\" type=\"u\"/><arg direction=\"in\" type=\"s\"/>"
      "<arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"b\"/></method>"
      "<method name=\"Request\"><arg direction=\"in\" type=\"u\"/><arg direction=\"in\" type=\"s\"/>"
      "<arg direction=\"out\" type=\"b\"/><arg direction=\"out\" type=\"s\"/></method>"
      "<method name=\"Advise\"><arg direction=\"in\" type=\"u\"/><arg direction=\"in\" type=\"s\"/>"
      "<arg direction=\"in\" type=\"b\"/><arg direction=\"out\" type=\"b\"/></method>"
      "<signal name=\"AdviseData\"><arg type=\"u\"/><arg type=\"s\"/><arg type=\"s\"/></signal>"
      "</interface>");
}

bool TDdeEndpoint::handleMessage(const QDBusMessage& Message, const QDBusConnection&) {
  // D-Bus lets a caller leave the interface out, so an empty one is accepted. False hands the
  // message back to Qt.
  if (Message.interface() != QLatin1String(DdeInterface) && !Message.interface().isEmpty()) return false;
  // The windows live on the UI thread: the call is handled there, in order.
  if (QThread::currentThread() != thread())
    QMetaObject::invokeMethod(this, [this, Message] { Handle(Message); }, Qt::QueuedConnection);
  else
    Handle(Message);
  // Also true when the call is only queued: Handle sends the reply itself later.
  return true;
}

void TDdeEndpoint::Answer(const QDBusMessage& Message, const QVariantList& Values) {
  QDBusMessage reply = Message.createReply();
  reply.setArguments(Values);
  FConnection.Bus().send(reply);
}

// Checks the call's form, finds or opens its conversation, runs the member, ends a conversation
// opened for this call alone and answers last. Each path sends one reply, because the caller waits
// for it.
void TDdeEndpoint::Handle(const QDBusMessage& Message) {
  QDBusConnection& bus = FConnection.Bus();
  if (FRetired) {
    // The client's RequestData takes this error name as the end of the conversation.
    bus.send(Message.createErrorReply(DdeUnknownConversation, QStringLiteral("The topic is no longer served")));
    return;
  }
  const QString member = Message.member();
  const QString signature = Message.signature();
  const std::string client = Message.service().toStdString();
  const QVariantList args = Message.arguments();
  auto refuse = [&](const QString& Name, const QString& Text) { bus.send(Message.createErrorReply(Name, Text)); };

  // Compared exactly, so the args.value calls below find the types they expect. A Poke sent as
  // "us" is refused with "Poke takes (uss)".
  static const std::pair<const char*, const char*> Signatures[] = {
      {"Connect", ""}, {"Disconnect", "u"}, {"Execute", "us"}, {"Poke", "uss"}, {"Request", "us"}, {"Advise", "usb"}};
  bool known = false;
  for (const auto& [name, types] : Signatures) {
    if (member != QLatin1String(name)) continue;
    known = true;
    if (signature != QLatin1String(types))
      return refuse(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("%1 takes (%2)").arg(member, QLatin1String(types)));
  }
  if (!known)
    return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No method %1").arg(member));

  if (member == QLatin1String("Connect")) {
    TDdeServerConv* conv = FManager.FindServerConv(FTopic);
    // The refusal carries an id as well, so that the reply has the two values the client checks
    // for.
    if (conv == nullptr) return Answer(Message, {false, 0u});
    // The caller's bus name is kept with the conversation; later calls under its id are taken from
    // that name only.
    TDdeSrvrConv* open = FManager.Open(FTopic, conv, client);
    FClients->addWatchedService(Message.service());
    return Answer(Message, {true, open->Id});
  }

  // Conversation 0 is one call on its own: connect, the call, disconnect.
  const uint32_t id = args.value(0).toUInt();
  TDdeSrvrConv* conv = nullptr;
  if (id == 0) {
    // Both make sense only for a conversation that lasts beyond the call.
    if (member == QLatin1String("Disconnect") || member == QLatin1String("Advise")) return Answer(Message, {false});
    TDdeServerConv* server = FManager.FindServerConv(FTopic);
    if (server == nullptr)
      return refuse(DdeUnknownConversation, QStringLiteral("The topic is no longer served"));
    conv = FManager.Open(FTopic, server, client);
  } else {
    conv = FManager.Conversation(id);
    // Ids are looked up in the manager, not per topic. The conversation must therefore belong to
    // this caller and to this topic; otherwise the answer is the same as for an id that does not
    // exist.
    if (conv == nullptr || conv->Client != client || !SameText(conv->Topic, FTopic))
      return refuse(DdeUnknownConversation, QStringLiteral("No conversation %1 of this caller").arg(id));
  }
  // Copied because a handler may free the conversation. stillOpen looks the id up again and
  // compares pointers without following conv.
  const uint32_t openId = conv->Id;
  auto stillOpen = [&] { return FManager.Conversation(openId) == conv; };

  QVariantList answer;
  if (member == QLatin1String("Disconnect")) {
    // Cleared so that the code after the branches does not touch the closed conversation.
    FManager.Close(conv);
    conv = nullptr;
  } else if (member == QLatin1String("Execute")) {
    bool ack = false;
    const std::string text = Ansi(args.value(1));
    TDdeServerConv* server = conv->ServerConv;
    if (server != nullptr && !text.empty()) {
      // A command counts as done even without a handler; empty text or a missing server
      // conversation leaves it refused.
      ack = true;
      if (server->OnExecuteMacro) {
        TStringList lines;
        size_t start = 0;
        // Splits at CR, LF or CR LF, the pair counting as one break. "a\r\nb" gives "a" and "b";
        // "a\r\n" gives "a" and an empty last line, because start may equal the size once.
        while (start <= text.size()) {
          size_t end = text.find_first_of("\r\n", start);
          if (end == std::string::npos) end = text.size();
          lines.Add(text.substr(start, end - start));
          if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
          start = end + 1;
        }
        try {
          // The handler may do anything, even free the conversation, so conv is not read again
          // until stillOpen has been asked. An exception becomes a refusal and does not pass into
          // Qt's event loop.
          server->OnExecuteMacro(server, lines);
        } catch (const std::exception&) {
          ack = false;
        }
      }
    }
    answer = {ack};
  } else if (member == QLatin1String("Poke")) {
    TDdeServerItem* item = FManager.FindItem(*conv);
    if (item != nullptr) {
      // The text is set first, so that the handler finds the new value in the item.
      item->SetText(Ansi(args.value(2)));
      if (item->OnPokeData) item->OnPokeData(item);
    }
    answer = {item != nullptr};
  } else if (member == QLatin1String("Request")) {
    const std::string name = Ansi(args.value(1));
    TDdeServerItem* item = FManager.FindItem(*conv);
    // An item under advise with a live source answers with that source's text. Otherwise the
    // conversation's handler works the value out from the requested name, provided the topic has a
    // server item.
    if (TDdeSrvrItem* advised = conv->AdviseItem(name); advised != nullptr && advised->Source != nullptr) {
      answer = {true, Utf8(advised->Source->Text())};
    } else if (item != nullptr && conv->ServerConv != nullptr && conv->ServerConv->OnEvaluateItem) {
      answer = {true, Utf8(conv->ServerConv->OnEvaluateItem(name))};
    } else {
      // The empty text keeps the reply at two values even when there is nothing to give.
      answer = {false, QString()};
    }
  } else if (member == QLatin1String("Advise")) {
    const std::string name = Ansi(args.value(1));
    bool ack = false;
    if (args.value(2).toBool()) {
      // Asking again for an item already under advise is granted without a second loop, so one
      // change is not sent twice.
      if (TDdeServerItem* item = FManager.FindItem(*conv); item != nullptr && conv->AdviseItem(name) == nullptr) {
        // Not kept in a variable: the stop branch gets it back from AdviseItem and deletes it
        // there.
        new TDdeSrvrItem(conv, name, item);
        ack = true;
      } else {
        ack = item != nullptr;
      }
    } else if (TDdeSrvrItem* advised = conv->AdviseItem(name)) {
      delete advised;
      ack = true;
    }
    answer = {ack};
  }
  // An execute may have freed the window and with it the conversation.
  if (conv != nullptr && id == 0 && stillOpen()) FManager.Close(conv);
  // Disconnect has no out argument, so its reply is empty.
  if (member == QLatin1String("Disconnect")) return Answer(Message, {});
  Answer(Message, answer);
}

void TDdeEndpoint::SendAdvise(const std::string& Client, uint32_t Conversation, const std::string& Item,
                              const std::string& Text) {
  // Goes to the one client and is not broadcast. The conversation id lets the receiver pick out
  // its own data.
  QDBusMessage signal = QDBusMessage::createTargetedSignal(QString::fromStdString(Client), QStringLiteral("/Dde"),
                                                           QLatin1String(DdeInterface), QStringLiteral("AdviseData"));
  signal.setArguments({Conversation, Utf8(Item), Utf8(Text)});
  FConnection.Bus().send(signal);
}

// --- The client's side ---

TDdeClientBus::TDdeClientBus(TDdeClientConv& Conv, QDBusConnection& Bus, const QString& Peer)
    : FConv(Conv), FBus(Bus), FPeer(Peer) {
  FWatcher = new QDBusServiceWatcher(Peer, FBus, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    // Set at once, so that a DdeCall asking Gone() ends at its next tick and does not run to its
    // time limit.
    FGone = true;
    // Told after the wait that may be running has ended.
    QMetaObject::invokeMethod(this, [this] { FConv.PeerGone(); }, Qt::QueuedConnection);
  });
  // A slot that takes the whole message gets AdviseData of any signature, so the slot has to check
  // the form itself.
  FBus.connect(Peer, QStringLiteral("/Dde"), QLatin1String(DdeInterface), QStringLiteral("AdviseData"), this,
               SLOT(AdviseData(QDBusMessage)));
}

// The client connection is shared with other conversations, so this object takes its own signal
// hook off it.
TDdeClientBus::~TDdeClientBus() {
  FBus.disconnect(FPeer, QStringLiteral("/Dde"), QLatin1String(DdeInterface), QStringLiteral("AdviseData"), this,
                  SLOT(AdviseData(QDBusMessage)));
}

void TDdeClientBus::AdviseData(const QDBusMessage& Message) {
  const QVariantList args = Message.arguments();
  // Two conversations with one partner both receive its signals, and data may still arrive for one
  // just closed; the id sorts these out.
  if (Message.signature() != QLatin1String("uss") || args.value(0).toUInt() != FConv.FConversation) return;
  FConv.AdviseData(Ansi(args.value(1)), Ansi(args.value(2)));
}
