// The connection base: Connected with its events, clients, loading.
#include "platform/data/Connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/tests/support/MemoryDataSet.h"

namespace {

// Drives the connection base through a stub whose connect and disconnect steps only flip a flag
// and write to a shared log. The first test compares the log with the exact order of events, steps
// and client calls, then connects again after the clients have left. The second checks that a
// connect asked for during loading waits for Loaded.
class TTestConnection : public TCustomConnection {
public:
  using TCustomConnection::TCustomConnection;
  // Must be set before the first connect, since DoConnect writes through it unchecked.
  std::vector<std::string>* Log = nullptr;
  bool Up = false;

protected:
  void DoConnect() override {
    Log->push_back("DoConnect");
    Up = true;
  }
  void DoDisconnect() override {
    Log->push_back("DoDisconnect");
    Up = false;
  }
  bool GetConnected() override { return Up; }
};

TEST(ConnectionTest, ConnectingRunsTheStepsBetweenTheEventsAndTellsTheClients) {
  std::vector<std::string> Log;
  TTestConnection Connection(nullptr);
  Connection.Log = &Log;
  auto Note = [&Log](const char* What) { return [&Log, What](TObject*) { Log.push_back(What); }; };
  Connection.BeforeConnect = Note("BeforeConnect");
  Connection.AfterConnect = Note("AfterConnect");
  Connection.BeforeDisconnect = Note("BeforeDisconnect");
  Connection.AfterDisconnect = Note("AfterDisconnect");
  TObject Client;
  Connection.RegisterClient(&Client, [&Log](TObject*, bool Connecting) {
    Log.push_back(Connecting ? "client up" : "client down");
  });
  TMemoryDataSet Data;
  Connection.RegisterClient(&Data);
  // A dataset registered twice counts once, hence the count of 1 below.
  Connection.RegisterClient(&Data);
  EXPECT_EQ(Connection.DataSetCount(), 1);
  EXPECT_EQ(Connection.DataSets(0), &Data);
  EXPECT_THROW(Connection.DataSets(1), EListError);

  Connection.Open();
  Connection.Open();  // already connected: nothing
  EXPECT_TRUE(Connection.Connected());
  Connection.Close();
  EXPECT_EQ(Log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client up", "AfterConnect",
                                           "BeforeDisconnect", "client down", "DoDisconnect", "AfterDisconnect"}));

  // With both clients gone, a new connect logs its own three entries and no client line.
  Connection.UnRegisterClient(&Client);
  Connection.UnRegisterClient(&Data);
  Log.clear();
  Connection.Open();
  EXPECT_EQ(Log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "AfterConnect"}));
  EXPECT_EQ(Connection.DataSetCount(), 0);
}

TEST(ConnectionTest, AConnectionReadWhileLoadingConnectsWhenLoaded) {
  std::vector<std::string> Log;
  TTestConnection Connection(nullptr);
  Connection.Log = &Log;
  Connection.Loading();
  Connection.SetConnected(true);
  // Up is still false, as SetConnected has only stored the wish and DoConnect has not run.
  EXPECT_FALSE(Connection.Connected());
  Connection.Loaded();
  EXPECT_TRUE(Connection.Connected());
}

}  // namespace
