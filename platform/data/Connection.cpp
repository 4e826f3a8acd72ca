// The connection base; see Connection.h.
#include "platform/data/Connection.h"

#include <algorithm>

// Runs the fixed sequence around making and ending a connection and tells the dependent clients.
// Open, Close and Loaded go through SetConnected, which calls the subclass's DoConnect or
// DoDisconnect between the events. RegisterClient keeps datasets, without duplicates, in one list
// and other clients in another; SendConnectEvent tells the second list.
TCustomConnection::TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}

TCustomConnection::~TCustomConnection() = default;

TDataSet* TCustomConnection::DataSets(int32_t Index) const {
  if (Index < 0 || Index >= DataSetCount()) RaiseListIndexError(Index);
  return FDataSets[static_cast<size_t>(Index)];
}

void TCustomConnection::SetConnected(bool Value) {
  if (ComponentState() & csLoading) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients hear of the end before DoDisconnect, while the connection still stands, so they can
    // still use it to finish.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) SetConnected(true);
}

void TCustomConnection::RegisterClient(TObject* Client, TConnectChangeEvent Event) {
  if (auto* DataSet = dynamic_cast<TDataSet*>(Client)) {
    if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
    return;
  }
  FClients.push_back({Client, std::move(Event)});
}

void TCustomConnection::UnRegisterClient(TObject* Client) {
  if (auto* DataSet = dynamic_cast<TDataSet*>(Client)) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
    return;
  }
  FClients.erase(std::remove_if(FClients.begin(), FClients.end(),
                                [Client](const TClient& Entry) { return Entry.Client == Client; }),
                 FClients.end());
}

void TCustomConnection::SendConnectEvent(bool Connecting) {
  // The copy lets an event register or unregister clients without breaking the loop; Sender is the
  // client itself, not the connection.
  for (const TClient& Entry : std::vector<TClient>(FClients))
    if (Entry.Event) Entry.Event(Entry.Client, Connecting);
}
