// The DDE manager and the server components: which topics the program
// serves, its open conversations, and the server items' advise loops.
#include "platform/ui/dde/HldDdeMan.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "platform/ui/Forms.h"
#include "platform/ui/dde/HldDdeBus.h"

namespace {

// Instance() makes it and Reset() deletes it. The server components' destructors and setters read
// this pointer directly, so freeing or renaming one cannot start a manager.
TDdeMgr* Manager = nullptr;
// A start that failed is told once; later uses go on without DDE.
bool StartFailed = false;

void EndManager() { TDdeMgr::Reset(); }

}  // namespace

// --- Manager ---

TDdeMgr* TDdeMgr::Instance() {
  // With no application yet the answer is null but StartFailed stays false, so a later call can
  // still start the manager.
  if (Manager != nullptr || StartFailed || QCoreApplication::instance() == nullptr) return Manager;
  try {
    Manager = new TDdeMgr;
  } catch (const EDdeError&) {
    StartFailed = true;
    throw;
  }
  static bool Routine = false;
  if (!Routine) qAddPostRoutine(EndManager);
  Routine = true;
  return Manager;
}

void TDdeMgr::Reset() {
  delete Manager;
  Manager = nullptr;
  StartFailed = false;
}

TDdeMgr::TDdeMgr() : TComponent(nullptr), FClient(std::make_unique<TDdeConnection>()) {
  const QStringList args = QCoreApplication::arguments();
  FServiceName = DdeServiceOf(args.isEmpty() ? std::string() : args.front().toStdString());
}

// The conversations go first, and each Close() shortens the list, which ends the loop. The
// endpoints were given a reference to this manager, so they are freed while it is still whole.
TDdeMgr::~TDdeMgr() {
  while (!FConversations.empty()) Close(FConversations.back());
  FEndpoints.clear();
  if (Manager == this) Manager = nullptr;
}

void TDdeMgr::Register(TDdeServerConv* Conv) {
  FServerConvs.push_back(Conv);
  UpdateTopics();
}

void TDdeMgr::Unregister(TDdeServerConv* Conv) {
  // Its conversations end with it: no later call reaches a freed window.
  for (size_t i = FConversations.size(); i-- > 0;)
    if (FConversations[i]->ServerConv == Conv) Close(FConversations[i]);
  std::erase(FServerConvs, Conv);
  UpdateTopics();
}

// The loop does not stop at a match, so of several components with the same topic the one
// registered last answers.
TDdeServerConv* TDdeMgr::FindServerConv(const std::string& Topic) const {
  if (Topic.empty()) return nullptr;
  TDdeServerConv* found = nullptr;
  for (TDdeServerConv* conv : FServerConvs)
    if (SameText(DdeTopicElement(conv->Topic()), DdeTopicElement(Topic))) found = conv;
  return found;
}

// Collects the distinct topics, retires endpoints whose topic is gone, then adds the missing ones.
// When a caption goes from "Kunde" to "Auftrag", the conversations on "Kunde" are closed and a new
// endpoint serves "Auftrag"; a change to "KUNDE" keeps both endpoint and conversations, because
// topics are compared in upper case.
void TDdeMgr::UpdateTopics() {
  std::vector<std::string> topics;
  for (TDdeServerConv* conv : FServerConvs) {
    const std::string topic = conv->Topic();
    if (topic.empty()) continue;
    bool known = false;
    for (const std::string& t : topics) known = known || DdeTopicElement(t) == DdeTopicElement(topic);
    if (!known) topics.push_back(topic);
  }
  auto served = [&](const std::string& Topic) {
    for (const std::string& t : topics)
      if (DdeTopicElement(t) == DdeTopicElement(Topic)) return true;
    return false;
  };
  for (size_t i = FEndpoints.size(); i-- > 0;) {
    if (served(FEndpoints[i]->Topic())) continue;
    const std::string topic = FEndpoints[i]->Topic();
    for (size_t c = FConversations.size(); c-- > 0;)
      if (DdeTopicElement(FConversations[c]->Topic) == DdeTopicElement(topic)) Close(FConversations[c]);
    // An endpoint may be ending inside its own call (an execute that
    // closed the window): it leaves the bus now and is freed later.
    TDdeEndpoint* gone = FEndpoints[i].release();
    FEndpoints.erase(FEndpoints.begin() + std::ptrdiff_t(i));
    gone->Retire();
    gone->deleteLater();
  }
  for (const std::string& topic : topics) {
    bool has = false;
    for (const auto& endpoint : FEndpoints) has = has || DdeTopicElement(endpoint->Topic()) == DdeTopicElement(topic);
    if (has) continue;
    try {
      // The process id in the name lets two running copies of the program serve the same topic at
      // once.
      FEndpoints.push_back(std::make_unique<TDdeEndpoint>(*this, topic, DdeBusName(FServiceName, topic, getpid())));
    } catch (const EDdeError& e) {
      // A topic the bus cannot name is not served; the window goes on.
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
}

TDdeSrvrConv* TDdeMgr::Open(const std::string& Topic, TDdeServerConv* Conv, const std::string& Client) {
  auto* conv = new TDdeSrvrConv(this, Topic, Conv);
  conv->Client = Client;
  conv->Id = FNextId++;
  // Zero is never given out: after 4294967295 the counter wraps to 0 and is set to 1.
  if (FNextId == 0) FNextId = 1;
  FConversations.push_back(conv);
  if (Conv->OnOpen) Conv->OnOpen(Conv);
  return conv;
}

// The search compares addresses only, so a conversation already closed is ignored without being
// touched. The server component is read before the delete, and OnClose comes last, when the list
// no longer holds the conversation.
void TDdeMgr::Close(TDdeSrvrConv* Conv) {
  auto at = std::find(FConversations.begin(), FConversations.end(), Conv);
  if (at == FConversations.end()) return;
  FConversations.erase(at);
  TDdeServerConv* server = Conv->ServerConv;
  delete Conv;
  if (server != nullptr && server->OnClose) server->OnClose(server);
}

TDdeSrvrConv* TDdeMgr::Conversation(uint32_t Id) const {
  for (TDdeSrvrConv* conv : FConversations)
    if (conv->Id == Id) return conv;
  return nullptr;
}

void TDdeMgr::ClientLeft(const std::string& Client) {
  // OnClose handlers run inside Close() and may close further conversations, so the index is
  // checked against the size again on each turn.
  for (size_t i = FConversations.size(); i-- > 0;)
    if (i < FConversations.size() && FConversations[i]->Client == Client) Close(FConversations[i]);
}

namespace {

// Depth first through the components of Owner.
TDdeServerItem* FindItemIn(const TComponent& Owner, const TDdeServerConv* Conv) {
  // A component is tested before its own children, and the first match wins. Conv must not be
  // null, or an item without a conversation would match.
  for (int32_t i = 0; i < Owner.ComponentCount(); ++i) {
    TComponent* component = Owner.Components(i);
    if (auto* item = dynamic_cast<TDdeServerItem*>(component); item != nullptr && item->ServerConv() == Conv)
      return item;
    if (TDdeServerItem* inner = FindItemIn(*component, Conv)) return inner;
  }
  return nullptr;
}

}  // namespace

TDdeServerItem* TDdeMgr::FindItem(const TDdeSrvrConv& Conv) const {
  if (Conv.ServerConv == nullptr || Conv.ServerConv->Owner() == nullptr) return nullptr;
  return FindItemIn(*Conv.ServerConv->Owner(), Conv.ServerConv);
}

void TDdeMgr::PostItemChange(TDdeServerItem& Item) {
  for (TDdeSrvrConv* conv : FConversations) {
    if (conv->ServerConv != Item.ServerConv() || Item.ServerConv() == nullptr) continue;
    for (const auto& endpoint : FEndpoints) {
      if (DdeTopicElement(endpoint->Topic()) != DdeTopicElement(conv->Topic)) continue;
      // Two advise loops with different item names may share one Source; each is sent the text
      // under its own name.
      for (int32_t i = 0; i < conv->ComponentCount(); ++i)
        if (auto* advised = dynamic_cast<TDdeSrvrItem*>(conv->Components(i)); advised && advised->Source == &Item)
          endpoint->SendAdvise(conv->Client, conv->Id, advised->Item, Item.Text());
    }
  }
}

// --- Server conversations and their advise loops ---

TDdeSrvrConv::TDdeSrvrConv(TComponent* AOwner, const std::string& Topic, TDdeServerConv* Conv)
    : TComponent(AOwner), Topic(Topic), ServerConv(Conv) {}

TDdeSrvrItem* TDdeSrvrConv::AdviseItem(const std::string& Item) const {
  for (int32_t i = 0; i < ComponentCount(); ++i)
    if (auto* advised = dynamic_cast<TDdeSrvrItem*>(Components(i)); advised != nullptr && advised->Item == Item)
      return advised;
  return nullptr;
}

TDdeSrvrItem::TDdeSrvrItem(TDdeSrvrConv* Conv, const std::string& Item, TDdeServerItem* Source)
    : TComponent(Conv), Item(Item), Source(Source) {}

// --- Server components ---

TDdeServerConv::TDdeServerConv(TComponent* AOwner) : TComponent(AOwner) {
  TDdeMgr* manager = nullptr;
  try {
    manager = TDdeMgr::Instance();
  } catch (const EDdeError& e) {
    // Without a session bus the program goes on without serving DDE.
    std::fprintf(stderr, "%s\n", e.what());
  }
  if (manager == nullptr) return;
  if (auto* form = dynamic_cast<QWidget*>(AOwner)) {
    FCaptionWatch = std::make_unique<QObject>();
    QObject::connect(form, &QWidget::windowTitleChanged, FCaptionWatch.get(), [] {
      if (Manager != nullptr) Manager->UpdateTopics();
    });
  }
  // Register() reads Topic() at once, so a component not yet named is served under its form's
  // caption until SetName() moves it.
  manager->Register(this);
}

TDdeServerConv::~TDdeServerConv() {
  // Caption changes are cut off first. Unregister() can still call OnClose, since the members
  // outlast the destructor's body.
  FCaptionWatch.reset();
  if (Manager != nullptr) Manager->Unregister(this);
}

void TDdeServerConv::SetName(const std::string& NewName) {
  TComponent::SetName(NewName);
  if (Manager != nullptr) Manager->UpdateTopics();
}

std::string TDdeServerConv::Topic() const {
  if (!Name().empty()) return Name();
  if (auto* form = dynamic_cast<TForm*>(Owner())) return form->Caption();
  return std::string();
}

TDdeServerItem::TDdeServerItem(TComponent* AOwner) : TComponent(AOwner) {}

TDdeServerItem::~TDdeServerItem() {
  // The advise loops hold plain pointers to their item. Clearing them leaves the loop open without
  // a source, and keeps a new item at the same address from being taken for this one.
  if (Manager != nullptr)
    for (TDdeSrvrConv* conv : Manager->FConversations)
      for (int32_t i = conv->ComponentCount(); i-- > 0;)
        if (auto* advised = dynamic_cast<TDdeSrvrItem*>(conv->Components(i)); advised && advised->Source == this)
          advised->Source = nullptr;
  SetServerConv(nullptr);
}

void TDdeServerItem::SetServerConv(TDdeServerConv* Conv) {
  // Taken back before the new one is asked for: the other way round, setting the same conversation
  // again would lose the notification.
  if (FServerConv != nullptr) RemoveFreeNotification(FServerConv);
  FServerConv = Conv;
  if (Conv != nullptr) FreeNotification(Conv);
}

void TDdeServerItem::Notification(TComponent* AComponent, TOperation Operation) {
  // Without this, a conversation freed before its item would leave FServerConv pointing at freed
  // memory.
  if (Operation == TOperation::opRemove && AComponent == FServerConv) FServerConv = nullptr;
  TComponent::Notification(AComponent, Operation);
}

std::string TDdeServerItem::Text() const {
  std::string text;
  for (size_t i = 0; i < FLines.size(); ++i) text += (i > 0 ? "\r\n" : "") + FLines[i];
  return text;
}

void TDdeServerItem::SetText(const std::string& Text) {
  FLines.clear();
  size_t start = 0;
  // For "a\r\nb" the first find gives 1, "a" is stored and start becomes 3; the next find gives
  // nothing, and "b" ends the loop. A text ending in a line break yields a last empty line, an
  // empty text no lines.
  while (!Text.empty()) {
    const size_t end = Text.find("\r\n", start);
    FLines.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  Change();
}

void TDdeServerItem::SetLines(const std::vector<std::string>& Lines) {
  // Equal lines stop here without OnChange or an advise; SetText() has no such test and reports
  // each call.
  if (Lines == FLines) return;
  FLines = Lines;
  Change();
}

void TDdeServerItem::Change() {
  // The handler runs first and the text is read afterwards, so lines the handler changes are what
  // the clients get.
  if (OnChange) OnChange(this);
  if (Manager != nullptr) Manager->PostItemChange(*this);
}
