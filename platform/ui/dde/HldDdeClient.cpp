// The DDE client: opening a conversation with a topic of this or another
// program of the system, its executes, pokes and requests, and the advise
// loops of client items.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/ui/dde/HldDdeBus.h"
#include "platform/ui/dde/HldDdeMan.h"
#include "platform/ui/UiStrings.h"

namespace {

// Limits are in milliseconds of TimeSource(). This one is for connecting and for a request made by
// the program.
constexpr int64_t RequestTimeout = 10000;
// Shorter, because opening a link asks for its items one after another, and a silent partner costs
// this time for each.
constexpr int64_t AdviseTimeout = 1000;
// An execute with wait that is not answered by then counts as failed.
constexpr int64_t ExecuteTimeout = 10000;
// How long a program just started may take to offer the topic on the bus.
constexpr int64_t StartTimeout = 10000;

// The process's start in clock ticks since boot; processes that are gone
// sort last.
uint64_t StartTime(const QString& Pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
  if (!stat.open(QIODevice::ReadOnly)) return UINT64_MAX;
  const QByteArray line = stat.readAll();
  // The command's name stands in brackets and may itself hold blanks or brackets, so the last one
  // counts. Skipping it and the blank makes fields[0] the third field of the line and fields[19]
  // the 22nd.
  const int close = line.lastIndexOf(')');
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // Field 22 of the line, the 20th after the command's name.
  return fields.size() > 19 ? fields[19].toULongLong() : UINT64_MAX;
}

// One bus name of the wanted service. Names of other topics are kept too, so that OpenLink can
// tell a missing topic from a missing service.
struct TCandidate {
  QString Name;
  bool TopicMatches;
  uint64_t Start;
  QString Pid;
};

// The bus names of Service (any service when empty), oldest process first;
// Topic tells whether a name serves the topic.
std::vector<TCandidate> Candidates(QDBusConnection& Bus, const std::string& Service, const std::string& Topic) {
  std::vector<TCandidate> found;
  // The topic "x" only fills the place; just the service element is taken from the result.
  const QString prefix = QString::fromStdString(DdeBusNameStem(Service, "x"));
  const QString service = prefix.section('.', 4, 4);
  const QString topic = QString::fromStdString(DdeTopicElement(Topic));
  // If the bus cannot list its names the value is an empty list, and so there are no candidates.
  const QStringList names = Bus.interface()->registeredServiceNames().value();
  for (const QString& name : names) {
    if (!name.startsWith(QLatin1String(DdeBusPrefix) + ".S")) continue;
    const QStringList parts = name.split('.');
    // Four parts belong to the prefix; then come service (4), topic (5) and process (6).
    if (parts.size() != 7) continue;
    if (!Service.empty() && parts[4] != service) continue;
    // mid(1) drops the letter in front of the process id: "P1234" gives "1234".
    found.push_back({name, parts[5] == topic, StartTime(parts[6].mid(1)), parts[6]});
  }
  // Equal start times are settled by comparing the process element as text, "P10" before "P9", so
  // the order is the same at each call.
  std::sort(found.begin(), found.end(), [](const TCandidate& A, const TCandidate& B) {
    return A.Start != B.Start ? A.Start < B.Start : A.Pid < B.Pid;
  });
  return found;
}

// The types of Args must fit the endpoint's signature check: uint32_t travels as u, QString as s
// and bool as b.
QDBusMessage DdeMessage(const QString& Peer, const char* Method, const QVariantList& Args) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(Peer, QStringLiteral("/Dde"), QLatin1String(DdeInterface), QLatin1String(Method));
  message.setArguments(Args);
  return message;
}

}  // namespace

TDdeClientConv::TDdeClientConv(TComponent* AOwner) : TComponent(AOwner) {}

// The items may live longer than the conversation. Their pointer is cleared so that their own
// destructors do not call back into it.
TDdeClientConv::~TDdeClientConv() {
  CloseLink();
  for (auto& link : FItems)
    if (link->Control != nullptr) link->Control->FConv = nullptr;
}

// The mode is stored last: if the link cannot be opened, the exception leaves the old mode in
// place.
void TDdeClientConv::SetConnectMode(TDataMode Mode) {
  if (Mode == FConnectMode) return;
  if (Mode == TDataMode::ddeAutomatic && !FService.empty() && !FTopic.empty() && !OpenLink())
    throw Exception(std::string("Unable to connect DDE conversation"));
  FConnectMode = Mode;
}

bool TDdeClientConv::SetLink(const std::string& Service, const std::string& Topic) {
  // Comes first because it also empties the service and topic set below.
  CloseLink();
  FService = Service;
  FTopic = Topic;
  if (FConnectMode == TDataMode::ddeAutomatic) {
    if (OpenLink()) return true;
    FService.clear();
    FTopic.clear();
    return false;
  }
  RefreshItems();
  return true;
}

// Asks the names in the order given, and the first that accepts becomes the partner. No partner is
// watched yet, so one that does not answer is given up only after RequestTimeout.
bool TDdeClientConv::TryConnect(const std::vector<std::string>& Names) {
  TDdeMgr* manager = TDdeMgr::Instance();
  QDBusConnection& bus = manager->Client().Bus();
  for (const std::string& name : Names) {
    const QString peer = QString::fromStdString(name);
    auto answer = DdeCall(bus, DdeMessage(peer, "Connect", {}), RequestTimeout, nullptr);
    if (!answer || answer->size() != 2 || !answer->at(0).toBool()) continue;
    FPeer = name;
    FConversation = answer->at(1).toUInt();
    // Replaces the bus side that PeerGone may have left from an earlier conversation.
    FBus = std::make_unique<TDdeClientBus>(*this, bus, peer);
    return true;
  }
  return false;
}

// Tries the programs already running first, then starts one and waits for it to appear. Bus errors
// end up in FLastErrorText and do not leave as EDdeError; each failure after the first check also
// empties the items.
bool TDdeClientConv::OpenLink() {
  if (Connected()) return true;
  if (FService.empty() && FTopic.empty()) {
    ClearItems();
    return false;
  }
  try {
    TDdeMgr* manager = TDdeMgr::Instance();
    if (manager == nullptr) throw EDdeError(DdeErrorText(QStringLiteral("org.freedesktop.DBus.Error.NoServer")));
    QDBusConnection& bus = manager->Client().Bus();
    auto names = [&] {
      std::vector<std::string> serving;
      bool service = false;
      // Keeps the candidates' order, so the program running longest is asked first.
      for (const TCandidate& c : Candidates(bus, FService, FTopic)) {
        service = true;
        if (c.TopicMatches) serving.push_back(c.Name.toStdString());
      }
      return std::make_pair(service, serving);
    };
    auto [serviceSeen, serving] = names();
    bool connected = TryConnect(serving);
    // With neither a service name nor a ServiceApplication there is nothing to start.
    if (!connected && (!FService.empty() || !ServiceApplication.empty())) {
      // Service "Kunden" with topic "Daten" starts the program "Kunden" with the argument "Daten".
      // A ServiceApplication is taken as it stands, without the topic.
      const std::string command = ServiceApplication.empty() ? FService + " " + FTopic : ServiceApplication;
      QStringList parts = QProcess::splitCommand(AnsiToQString(command));
      const QString program = parts.isEmpty() ? QString() : parts.takeFirst();
      if (!program.isEmpty() && QProcess::startDetached(program, parts)) {
        // Tried once, as soon as the started program serves the topic.
        const int64_t deadline = TimeSource().TickCount() + StartTimeout;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
          // serviceSeen is renewed as well, since the error text below depends on what was seen
          // last.
          std::tie(serviceSeen, serving) = names();
          if (!serving.empty() || TimeSource().TickCount() >= deadline) loop.quit();
        });
        poll.start();
        loop.exec();
        // If the time ran out, serving is empty and this fails at once without a call.
        connected = TryConnect(serving);
      }
    }
    if (!connected) {
      // A service that was seen, or none asked for, means that the topic is what is missing.
      FLastErrorText = serviceSeen || FService.empty()
                           ? Format("DDE-Thema %s wird von %s nicht angeboten.", {FTopic, FService})
                           : Format("DDE-Dienst %s ist nicht erreichbar.", {FService});
      ClearItems();
      return false;
    }
  } catch (const EDdeError& e) {
    FLastErrorText = Utf8ToAnsi(e.what());
    ClearItems();
    return false;
  }
  FLastErrorText.clear();
  // An item the partner refuses loses its name, and RefreshItem then passes over it.
  for (auto& link : FItems)
    if (!StartAdvise(*link)) link->Item.clear();
  // The handler runs before the first data arrives. It may even close the link, as RefreshItem
  // checks the connection for each item.
  if (OnOpen) OnOpen(this);
  RefreshItems();
  return true;
}

// Tells the partner without waiting for an answer, and not at all once it has left the bus.
// OnClose is not called: it reports an end that came from the other side.
void TDdeClientConv::CloseLink() {
  if (Connected()) {
    if (FBus && !FBus->Gone())
      FBus->Bus().asyncCall(DdeMessage(FBus->Peer(), "Disconnect", {FConversation}));
    FPeer.clear();
    FConversation = 0;
    FWaiting = false;
  }
  // Deletes the watcher of an execute still under way with it, which is why FWaiting is reset by
  // hand above.
  FBus.reset();
  FService.clear();
  FTopic.clear();
}

void TDdeClientConv::PeerGone() {
  // The bus watcher and a failed request may both report the same end; only the first gets
  // through. Service and topic are kept, so OpenLink can try again.
  if (!Connected()) return;
  // The bus side stays until the link is closed or opened anew: a wait
  // that is running may still ask it.
  FPeer.clear();
  FConversation = 0;
  FWaiting = false;
  if (OnClose) OnClose(this);
}

// True while an execute sent with Wait is unanswered; ExecuteMacro, PokeData and RequestData
// refuse to run until then. One begun at tick 5000 no longer counts from tick 15000 on.
bool TDdeClientConv::Waiting() {
  // A partner that never completes an execute does not block the channel.
  if (FWaiting && (TimeSource().TickCount() - FWaitStart >= ExecuteTimeout || !Connected())) FWaiting = false;
  return FWaiting;
}

// True means sent, not carried out, and the partner's answer is not passed on. Wait does not block
// here either; it only holds back the calls that follow.
bool TDdeClientConv::ExecuteMacro(const std::string& Command, bool Wait) {
  if (!Connected() || Waiting()) return false;
  QDBusPendingCall call = FBus->Bus().asyncCall(DdeMessage(FBus->Peer(), "Execute", {FConversation, AnsiToQString(Command)}));
  if (Wait) {
    FWaiting = true;
    FWaitStart = TimeSource().TickCount();
    // Belongs to the bus side, so closing the link deletes it and the lambda cannot run for a
    // conversation that is gone.
    auto* watcher = new QDBusPendingCallWatcher(call, FBus.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, FBus.get(), [this, watcher] {
      FWaiting = false;
      watcher->deleteLater();
    });
  }
  return true;
}

bool TDdeClientConv::PokeData(const std::string& Item, const std::string& Data) {
  if (!Connected() || Waiting()) return false;
  FBus->Bus().asyncCall(DdeMessage(FBus->Peer(), "Poke", {FConversation, AnsiToQString(Item), AnsiToQString(Data)}));
  return true;
}

// Nothing is returned alike for no link, an execute under way, a silent partner and a refusal. A
// value that is empty comes back as an empty string.
std::optional<std::string> TDdeClientConv::RequestData(const std::string& Item) {
  if (!Connected() || Waiting()) return std::nullopt;
  TDdeClientBus* bus = FBus.get();
  QString error;
  auto answer = DdeCall(bus->Bus(), DdeMessage(bus->Peer(), "Request", {FConversation, AnsiToQString(Item)}), RequestTimeout,
                        [bus] { return bus->Gone(); }, &error);
  // The partner runs but no longer knows the conversation, so it is treated as ended. On a
  // time-out the error stays empty and the link is kept.
  if (error == DdeUnknownConversation) PeerGone();
  if (!answer || answer->size() != 2 || !answer->at(0).toBool()) return std::nullopt;
  return Utf8ToAnsi(answer->at(1).toString().toStdString());
}

bool TDdeClientConv::StartAdvise(TDdeCliItem& Link) {
  if (!Connected() || Link.Item.empty()) return false;
  TDdeClientBus* bus = FBus.get();
  auto answer = DdeCall(bus->Bus(), DdeMessage(bus->Peer(), "Advise", {FConversation, AnsiToQString(Link.Item), true}),
                        AdviseTimeout, [bus] { return bus->Gone(); });
  return answer && !answer->isEmpty() && answer->at(0).toBool();
}

// The answer is waited for, up to AdviseTimeout, but not looked at: the item is given up in either
// case.
void TDdeClientConv::StopAdvise(TDdeCliItem& Link) {
  if (!Connected() || Link.Item.empty()) return;
  TDdeClientBus* bus = FBus.get();
  DdeCall(bus->Bus(), DdeMessage(bus->Peer(), "Advise", {FConversation, AnsiToQString(Link.Item), false}), AdviseTimeout,
          [bus] { return bus->Gone(); });
}

void TDdeClientConv::AdviseData(const std::string& Item, const std::string& Text) {
  // Data without an item name goes to every linked control; otherwise the name must match exactly,
  // case included.
  for (auto& link : FItems)
    if ((Item.empty() || link->Item == Item) && link->Control != nullptr) link->Control->Receive(Text);
}

void TDdeClientConv::RefreshItems() {
  for (auto& link : FItems) RefreshItem(*link);
}

// Fetches the current text, as an advise loop reports only later changes. If the request fails,
// the control keeps what it shows.
void TDdeClientConv::RefreshItem(TDdeCliItem& Link) {
  if (!Connected() || Link.Item.empty() || Link.Control == nullptr) return;
  TDdeClientBus* bus = FBus.get();
  auto answer = DdeCall(bus->Bus(), DdeMessage(bus->Peer(), "Request", {FConversation, AnsiToQString(Link.Item)}),
                        AdviseTimeout, [bus] { return bus->Gone(); });
  if (answer && answer->size() == 2 && answer->at(0).toBool())
    Link.Control->Receive(Utf8ToAnsi(answer->at(1).toString().toStdString()));
}

// Empties what the controls show and tells them so; the links and their item names stay for the
// next OpenLink.
void TDdeClientConv::ClearItems() {
  for (auto& link : FItems)
    if (link->Control != nullptr) {
      link->Control->FLines.clear();
      if (link->Control->OnChange) link->Control->OnChange(link->Control);
    }
}

void TDdeClientConv::AddItem(TDdeClientItem* Item) {
  auto link = std::make_unique<TDdeCliItem>(this, Item, Item->FItem);
  // Without a connection the link is only noted, and OpenLink starts its advise later. A refused
  // one stays in the list with an empty name, which StartAdvise, StopAdvise and RefreshItem pass
  // over.
  if (Connected() && !StartAdvise(*link)) {
    link->Item.clear();
    Item->FLines.clear();
  }
  FItems.push_back(std::move(link));
  RefreshItem(*FItems.back());
}

void TDdeClientConv::RemoveItem(TDdeClientItem* Item) {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->Control != Item) continue;
    // Comes before the erase because the request needs the link's item name.
    StopAdvise(*FItems[i]);
    FItems.erase(FItems.begin() + std::ptrdiff_t(i));
    return;
  }
}

std::vector<std::string> TDdeClientConv::LinkInfo() const {
  // The form SetLinkInfo reads back.
  return {"Service " + FService, "Topic " + FTopic};
}

// A line's first letter tells its kind and the value follows the first blank: "Topic Kunden Liste"
// gives the topic "Kunden Liste". A line without a blank gives an empty value, the last line of a
// kind wins, and a kind that is missing is empty.
void TDdeClientConv::SetLinkInfo(const std::vector<std::string>& Info) {
  std::string service, topic;
  for (const std::string& line : Info) {
    const size_t blank = line.find(' ');
    const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (!line.empty() && (line[0] == 'S' || line[0] == 's')) service = value;
    if (!line.empty() && (line[0] == 'T' || line[0] == 't')) topic = value;
  }
  SetLink(service, topic);
}

// --- Client items ---

TDdeClientItem::TDdeClientItem(TComponent* AOwner) : TComponent(AOwner) {}

// Leaves the conversation, so that its list holds no pointer to a control that is gone.
TDdeClientItem::~TDdeClientItem() { SetDdeConv(nullptr); }

void TDdeClientItem::SetDdeConv(TDdeClientConv* Conv) {
  if (Conv == FConv) return;
  if (FConv != nullptr) FConv->RemoveItem(this);
  // Set before AddItem, because the first text may arrive inside that call and Receive asks the
  // conversation for FormatChars.
  FConv = Conv;
  if (FConv != nullptr && !FItem.empty()) FConv->AddItem(this);
}

void TDdeClientItem::SetDdeItem(const std::string& Item) {
  if (Item == FItem) return;
  // The old link has to end before the new name is stored, since AddItem makes a fresh link from
  // FItem.
  if (FConv != nullptr) FConv->RemoveItem(this);
  FItem = Item;
  if (FConv != nullptr && !FItem.empty()) FConv->AddItem(this);
  if (FItem.empty()) FLines.clear();
}

void TDdeClientItem::Receive(const std::string& Text) {
  std::string text = Text;
  // Without FormatChars each control character becomes one blank, so "a\r\nb" turns into "a", two
  // blanks and "b". The text is kept as a single line in either case.
  if (FConv == nullptr || !FConv->FormatChars)
    for (char& c : text)
      if (c >= 1 && c <= 31) c = ' ';
  FLines = {text};
  if (OnChange) OnChange(this);
}
