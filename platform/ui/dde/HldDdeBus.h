// The DDE transport on the D-Bus session bus: a connection of its own per
// served topic and one for the client side, the bus object that answers a
// topic's calls, and the bounded wait for an answer.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QDBusServiceWatcher;
class TDdeClientConv;
class TDdeMgr;

// One connection to the session bus (DBUS_SESSION_BUS_ADDRESS), ended with
// the object.  Raises EDdeError when the bus cannot be reached.
class TDdeConnection {
public:
  TDdeConnection();
  ~TDdeConnection();
  TDdeConnection(const TDdeConnection&) = delete;
  TDdeConnection& operator=(const TDdeConnection&) = delete;
  QDBusConnection& Bus() { return FBus; }

private:
  QString FName;
  QDBusConnection FBus;
};

// The text of EDdeError for a bus error name.
std::string DdeErrorText(const QString& ErrorName);

// Runs the event loop until Message's answer comes, TimeSource() passes
// Timeout ms, or Gone() says the partner left; the answer's arguments, or
// nothing (ErrorName then holds the bus's error name when one came).
std::optional<QVariantList> DdeCall(QDBusConnection& Bus, const QDBusMessage& Message, int64_t Timeout,
                                    const std::function<bool()>& Gone, QString* ErrorName = nullptr);

// The error names of the interface.
inline const QString DdeUnknownConversation = QStringLiteral("example.corvane.KestrelDB.Dde1.Error.UnknownConversation");

// The object /Dde under the bus name of one topic: connections, calls,
// advise loops.  The manager makes one per served topic.
class TDdeEndpoint : public QDBusVirtualObject {
  Q_OBJECT
public:
  // Raises EDdeError when the bus name cannot be had.
  TDdeEndpoint(TDdeMgr& Manager, const std::string& Topic, const std::string& BusName);
  ~TDdeEndpoint() override;

  const std::string& Topic() const { return FTopic; }
  // Leaves the bus: no call reaches it any more.
  void Retire();
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override;
  QString introspect(const QString& Path) const override;
  // Sends AdviseData to Client.
  void SendAdvise(const std::string& Client, uint32_t Conversation, const std::string& Item,
                  const std::string& Text);

private:
  void Handle(const QDBusMessage& Message);
  void Answer(const QDBusMessage& Message, const QVariantList& Values);

  TDdeMgr& FManager;
  std::string FTopic;
  std::string FBusName;
  bool FRetired = false;
  TDdeConnection FConnection;
  QDBusServiceWatcher* FClients;
};

// A client conversation's side of the bus: the partner's end and its
// advise data.
class TDdeClientBus : public QObject {
  Q_OBJECT
public:
  TDdeClientBus(TDdeClientConv& Conv, QDBusConnection& Bus, const QString& Peer);
  ~TDdeClientBus() override;
  bool Gone() const { return FGone; }
  QDBusConnection& Bus() { return FBus; }
  const QString& Peer() const { return FPeer; }

public slots:
  void AdviseData(const QDBusMessage& Message);

private:
  TDdeClientConv& FConv;
  QDBusConnection FBus;
  QString FPeer;
  bool FGone = false;
  QDBusServiceWatcher* FWatcher;
};
