// The base of connection components (a database): Connected with its
// Before/After events, and the clients that depend on the connection.
//
// A subclass makes the connection in DoConnect and ends it in DoDisconnect
// and answers GetConnected.  Datasets register as clients; other clients
// register with an event that hears every connect and disconnect.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/classlib/Components.h"
#include "platform/data/DataSet.h"

using TConnectionNotifyEvent = std::function<void(TObject* Sender)>;
using TConnectChangeEvent = std::function<void(TObject* Sender, bool Connecting)>;

class TCustomConnection : public TComponent {
public:
  explicit TCustomConnection(TComponent* AOwner = nullptr);
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() { return GetConnected(); }
  // While the component is loading only remembered; Loaded connects then.
  // Virtual so that a connection can finish work once the whole call ends.
  virtual void SetConnected(bool Value);

  // The registered datasets, in the order they registered.
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TDataSet* DataSets(int32_t Index) const;
  // A dataset joins the datasets; any other client is told of connects and
  // disconnects through Event.
  virtual void RegisterClient(TObject* Client, TConnectChangeEvent Event = nullptr);
  virtual void UnRegisterClient(TObject* Client);

  void Loaded() override;

  TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() = 0;
  // Tells the clients registered with an event.
  void SendConnectEvent(bool Connecting);

private:
  struct TClient {
    TObject* Client;
    TConnectChangeEvent Event;
  };
  bool FStreamedConnected = false;
  std::vector<TDataSet*> FDataSets;
  std::vector<TClient> FClients;
};
