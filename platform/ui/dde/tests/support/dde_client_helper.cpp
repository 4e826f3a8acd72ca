// A DDE client for the tests between programs: opens a conversation with
// SERVICE (may be "") and TOPIC and runs the commands given, printing one
// line per command in UTF-8.
//
//   dde_client_helper [--wait] [--as-user UID] SERVICE TOPIC COMMAND...
//     request ITEM        "= TEXT", or "-" when nothing came
//     execute TEXT        "= 1" or "= 0"; "\n" in TEXT is a line break
//     poke ITEM TEXT      "= 1" or "= 0"
//     advise ITEM         "= TEXT", the item's text as the advise link starts
//     repeat N ITEM       N requests of ITEM, printing "= N" when done
//
// The first line is "open" or "failed: REASON".  --wait tries the link
// until the topic is served (at most 20 seconds); --as-user drops to that
// user id first.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/classlib/CodePages.h"
#include "platform/ui/dde/HldDdeMan.h"

namespace {

void Say(const std::string& Line) {
  std::printf("%s\n", AnsiToUtf8(Line).c_str());
  std::fflush(stdout);
}

std::string Unescape(std::string Text) {
  for (size_t at = Text.find("\\n"); at != std::string::npos; at = Text.find("\\n", at + 2)) Text.replace(at, 2, "\r\n");
  return Text;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool wait = false;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--wait") == 0) wait = true;
    if (std::strcmp(argv[i], "--as-user") == 0 && i + 1 < argc) {
      const uid_t uid = uid_t(std::atoi(argv[++i]));
      if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
    }
  }
  if (argc - i < 2) return 2;
  QCoreApplication app(argc, argv);
  TDdeClientConv conv(nullptr);
  conv.SetConnectMode(TDataMode::ddeManual);
  const std::string service = Utf8ToAnsi(argv[i]), topic = Utf8ToAnsi(argv[i + 1]);
  QElapsedTimer clock;
  clock.start();
  while (true) {
    conv.SetLink(service, topic);
    if (conv.OpenLink() || !wait || clock.elapsed() > 20000) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (!conv.Connected()) {
    Say("failed: " + conv.LastErrorText());
    return 1;
  }
  Say("open");
  for (i += 2; i < argc; ++i) {
    const std::string command = argv[i];
    const std::string arg = i + 1 < argc ? Utf8ToAnsi(argv[i + 1]) : std::string();
    if (command == "request" && i + 1 < argc) {
      auto answer = conv.RequestData(arg);
      Say(answer ? "= " + *answer : "-");
      ++i;
    } else if (command == "execute" && i + 1 < argc) {
      Say(conv.ExecuteMacro(Unescape(arg), true) ? "= 1" : "= 0");
      while (conv.Waiting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      ++i;
    } else if (command == "poke" && i + 2 < argc) {
      Say(conv.PokeData(arg, Utf8ToAnsi(argv[i + 2])) ? "= 1" : "= 0");
      i += 2;
    } else if (command == "advise" && i + 1 < argc) {
      // The item stays linked until the program ends.
      auto* item = new TDdeClientItem(&conv);
      item->SetDdeConv(&conv);
      item->SetDdeItem(arg);
      Say("= " + item->Text());
      ++i;
    } else if (command == "repeat" && i + 2 < argc) {
      const int count = std::atoi(argv[i + 1]);
      int answered = 0;
      for (int n = 0; n < count; ++n) answered += conv.RequestData(Utf8ToAnsi(argv[i + 2])) ? 1 : 0;
      Say("= " + std::to_string(answered));
      i += 2;
    } else {
      return 2;
    }
  }
  conv.CloseLink();
  return 0;
}
