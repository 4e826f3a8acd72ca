// Dynamic data exchange between programs of this system, over the D-Bus
// session bus.
//
// As a server, every TDdeServerConv offers a topic (its name, or the caption
// of the form that owns it) under the program's service name; a client's
// request for an item is answered by the topic's TDdeServerItem, an execute
// goes to the conversation's OnExecuteMacro.  As a client, TDdeClientConv
// opens a conversation with a topic of this or another program and sends
// executes, pokes and requests; TDdeClientItem keeps an advise loop.
//
// On the bus, a program serves each topic under a bus name of its own
// (DdeBusName); the object /Dde there carries the interface DdeInterface.
// Texts are Windows-1252 here and UTF-8 on the bus.  Every wait has a time
// limit read through TimeSource(); a missing or ended partner answers at
// once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Components.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Controls.h"

// A failure of the DDE transport (no session bus, a name the bus refuses).
KDB_DECLARE_EXCEPTION(EDdeError, Exception);

enum class TDataMode { ddeAutomatic, ddeManual };

class TDdeMgr;
class TDdeServerConv;
class TDdeClientConv;
class TDdeSrvrConv;

// The prefix of every bus name and the interface of the object /Dde.
inline constexpr const char* DdeBusPrefix = "example.corvane.KestrelDB.Dde";
inline constexpr const char* DdeInterface = "example.corvane.KestrelDB.Dde1";

// The bus name under which process Pid serves Topic of Service: service and
// topic as the hexadecimal digits of their upper-cased Windows-1252 bytes.
// Raises EDdeError when the name would pass the bus's 255 characters.
std::string DdeBusName(const std::string& Service, const std::string& Topic, int64_t Pid);
// The start of the bus names of Service and Topic, up to the process id;
// with an empty Service the part after ".S" is left out.
std::string DdeBusNameStem(const std::string& Service, const std::string& Topic);
// The element of the bus names that names Topic.
std::string DdeTopicElement(const std::string& Topic);
// The service name of a program file: no folder, nothing from the first ".".
std::string DdeServiceOf(const std::string& ProgramFile);

// A server topic: registers itself with the manager when made and ends its
// open conversations when freed.
class TDdeServerConv : public TComponent {
public:
  explicit TDdeServerConv(TComponent* AOwner);
  ~TDdeServerConv() override;
  void SetName(const std::string& NewName) override;
  // Its name, or without one the caption of the owning form.
  std::string Topic() const;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  // The command's lines.
  std::function<void(TObject* Sender, const TStringList& Lines)> OnExecuteMacro;
  // The answer to a request of Item on this topic (the owning window
  // evaluates it); without it requests are not answered.
  std::function<std::string(const std::string& Item)> OnEvaluateItem;

private:
  // Serves the topic anew when the owning form's caption changes.
  std::unique_ptr<QObject> FCaptionWatch;
};

// A server item: its value as lines of text.  Every item name of its
// topic reaches it.
class TDdeServerItem : public TComponent {
public:
  explicit TDdeServerItem(TComponent* AOwner);
  ~TDdeServerItem() override;

  TDdeServerConv* ServerConv() const { return FServerConv; }
  void SetServerConv(TDdeServerConv* Conv);
  // The lines joined by line breaks.
  std::string Text() const;
  void SetText(const std::string& Text);
  const std::vector<std::string>& Lines() const { return FLines; }
  // Changes only when the text differs (case-sensitive).
  void SetLines(const std::vector<std::string>& Lines);

  TNotifyEvent OnChange;
  TNotifyEvent OnPokeData;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  friend class TDdeMgr;
  void Change();
  TDdeServerConv* FServerConv = nullptr;
  std::vector<std::string> FLines;
};

// One advise loop of a server conversation.
class TDdeSrvrItem : public TComponent {
public:
  TDdeSrvrItem(TDdeSrvrConv* Conv, const std::string& Item, TDdeServerItem* Source);
  std::string Item;
  TDdeServerItem* Source;
};

// One open server conversation, owned by the manager.
class TDdeSrvrConv : public TComponent {
public:
  TDdeSrvrConv(TComponent* AOwner, const std::string& Topic, TDdeServerConv* Conv);
  std::string Topic;
  TDdeServerConv* ServerConv;
  // The client's unique bus name and the conversation's number.
  std::string Client;
  uint32_t Id = 0;
  TDdeSrvrItem* AdviseItem(const std::string& Item) const;
};

class TDdeEndpoint;
class TDdeConnection;

// The manager of the process: the service name, the served topics, the
// open server conversations.  Made on first use once a QCoreApplication
// exists, ended with it.
class TDdeMgr : public TComponent {
public:
  // The manager; raises EDdeError when the session bus cannot be reached
  // (the first time; later calls answer null without a word).
  static TDdeMgr* Instance();
  // Frees the manager and forgets a failed start (between tests).
  static void Reset();

  const std::string& ServiceName() const { return FServiceName; }
  // Sends an item's changed lines to the clients that advise on it.
  void PostItemChange(TDdeServerItem& Item);
  // The open server conversations.
  int32_t ConversationCount() const { return int32_t(FConversations.size()); }

  // The transport's side (used by the bus object).
  TDdeServerConv* FindServerConv(const std::string& Topic) const;
  TDdeSrvrConv* Open(const std::string& Topic, TDdeServerConv* Conv, const std::string& Client);
  void Close(TDdeSrvrConv* Conv);
  // The item of Conv's topic; null when it has none.
  TDdeServerItem* FindItem(const TDdeSrvrConv& Conv) const;
  TDdeSrvrConv* Conversation(uint32_t Id) const;
  void ClientLeft(const std::string& Client);
  // The connection the client conversations call through.
  TDdeConnection& Client() const { return *FClient; }

private:
  TDdeMgr();
  ~TDdeMgr() override;
  friend class TDdeServerConv;
  friend class TDdeServerItem;
  void Register(TDdeServerConv* Conv);
  void Unregister(TDdeServerConv* Conv);
  // Serves the topics of the registered conversations, and no others.
  void UpdateTopics();

  std::string FServiceName;
  std::vector<TDdeServerConv*> FServerConvs;
  std::vector<TDdeSrvrConv*> FConversations;
  std::vector<std::unique_ptr<TDdeEndpoint>> FEndpoints;
  std::unique_ptr<TDdeConnection> FClient;
  uint32_t FNextId = 1;
};

class TDdeClientItem;
class TDdeClientBus;

// The advise link of one client item.
class TDdeCliItem : public TPersistent {
public:
  TDdeCliItem(TDdeClientConv* Conv, TDdeClientItem* Control, const std::string& Item)
      : Conv(Conv), Control(Control), Item(Item) {}
  TDdeClientConv* Conv;
  TDdeClientItem* Control;
  std::string Item;
};

// A client conversation.
class TDdeClientConv : public TComponent {
public:
  explicit TDdeClientConv(TComponent* AOwner);
  ~TDdeClientConv() override;

  std::string ServiceApplication;
  bool FormatChars = false;
  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;

  const std::string& DdeService() const { return FService; }
  const std::string& DdeTopic() const { return FTopic; }
  TDataMode ConnectMode() const { return FConnectMode; }
  // To automatic with service and topic set opens the link; raises
  // Exception "Unable to connect DDE conversation" when that fails.
  void SetConnectMode(TDataMode Mode);
  bool SetLink(const std::string& Service, const std::string& Topic);
  bool OpenLink();
  void CloseLink();
  bool Connected() const { return !FPeer.empty(); }
  bool Waiting();
  // Why the last OpenLink failed.
  const std::string& LastErrorText() const { return FLastErrorText; }

  bool ExecuteMacro(const std::string& Command, bool Wait);
  bool PokeData(const std::string& Item, const std::string& Data);
  // The item's text; nothing when not connected, waiting, or no answer
  // within 10,000 ms.
  std::optional<std::string> RequestData(const std::string& Item);

  // "LinkInfo": "Service %s" and "Topic %s", read back by first letter.
  std::vector<std::string> LinkInfo() const;
  void SetLinkInfo(const std::vector<std::string>& Info);

private:
  friend class TDdeClientItem;
  friend class TDdeClientBus;
  bool TryConnect(const std::vector<std::string>& Names);
  void PeerGone();
  void AdviseData(const std::string& Item, const std::string& Text);
  bool StartAdvise(TDdeCliItem& Link);
  void StopAdvise(TDdeCliItem& Link);
  void RefreshItems();
  void RefreshItem(TDdeCliItem& Link);
  void ClearItems();
  void AddItem(TDdeClientItem* Item);
  void RemoveItem(TDdeClientItem* Item);

  std::string FService;
  std::string FTopic;
  TDataMode FConnectMode = TDataMode::ddeAutomatic;
  std::string FPeer;        // the bus name talked to
  uint32_t FConversation = 0;
  bool FWaiting = false;
  int64_t FWaitStart = 0;
  std::string FLastErrorText;
  std::vector<std::unique_ptr<TDdeCliItem>> FItems;
  std::unique_ptr<TDdeClientBus> FBus;
};

// A client item: Lines follow the item's advise loop.
class TDdeClientItem : public TComponent {
public:
  explicit TDdeClientItem(TComponent* AOwner);
  ~TDdeClientItem() override;

  TDdeClientConv* DdeConv() const { return FConv; }
  void SetDdeConv(TDdeClientConv* Conv);
  const std::string& DdeItem() const { return FItem; }
  void SetDdeItem(const std::string& Item);
  std::string Text() const { return FLines.empty() ? std::string() : FLines.front(); }
  const std::vector<std::string>& Lines() const { return FLines; }

  TNotifyEvent OnChange;

private:
  friend class TDdeClientConv;
  void Receive(const std::string& Text);
  TDdeClientConv* FConv = nullptr;
  std::string FItem;
  std::vector<std::string> FLines;
};
