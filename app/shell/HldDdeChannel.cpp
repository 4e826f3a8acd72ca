// The language's DDE channels: each is a client conversation in manual
// connect mode, opened by DdeInitiate and closed by DdeTerminate.
#include <memory>
#include <string>

#include "app/shell/HldShellRegistry.h"
#include "platform/ui/dde/HldDdeMan.h"

namespace {

// Hands the calls on to a client conversation it owns. A request that brings no data returns an
// empty text, the same as an empty answer.
class TDdeChannel : public IHldDdeConversation {
public:
  // In manual mode setting the link does not connect; OpenLink does.
  TDdeChannel() { FConv.SetConnectMode(TDataMode::ddeManual); }
  TDdeClientConv& Conv() { return FConv; }
  bool ExecuteMacro(const std::string& Command, bool Wait) override { return FConv.ExecuteMacro(Command, Wait); }
  bool PokeData(const std::string& Item, const std::string& Data) override { return FConv.PokeData(Item, Data); }
  std::string RequestData(const std::string& Item) override { return FConv.RequestData(Item).value_or(""); }

private:
  TDdeClientConv FConv{nullptr};
};

}  // namespace

// Returns null when the link cannot be opened, with the reason in Error; on success Error is left
// untouched.
std::unique_ptr<IHldDdeConversation> OpenDdeConversation(const std::string& Service, const std::string& Topic,
                                                         std::string& Error) {
  auto channel = std::make_unique<TDdeChannel>();
  channel->Conv().SetLink(Service, Topic);
  if (channel->Conv().OpenLink()) return channel;
  // Taken before the return, which destroys the channel and its error text.
  Error = channel->Conv().LastErrorText();
  return nullptr;
}
