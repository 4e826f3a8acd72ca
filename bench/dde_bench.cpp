// DDE requests between two programs against plain Qt D-Bus calls, on a
// private session bus, on the offscreen platform.  Prints the ratio at the
// end.
//
// A second process (this program with --serve) opens a data window over
// the table Kunde (Nr, Name) with its default entry form and caption
// "Kunde"; the window serves its DDE topic, and beside it a plain bus
// object under a name of its own answers a method Evaluate by the same
// evaluation of the window (EvaluateDdeItem).  This process requests
// "Kunde.Name" 1,000 times through a DDE client conversation, and calls
// Evaluate(1, "Kunde.Name") 1,000 times as plain blocking D-Bus calls:
// messages of the same sizes, a number and the item asked, a flag and the
// text answered.
// Ratio: at most 1.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "bench/support/BenchRatioReporter.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "language/core/KdbLanguageCore.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/dde/HldDdeMan.h"
#include "platform/ui/tests/support/PrivateSessionBus.h"

namespace {

constexpr int Requests = 1000;
const char* PlainName = "example.corvane.KestrelDB.BenchPlain";

// The table Kunde in a new folder database.
std::string MakeTable() {
  char pattern[] = "/tmp/kdb_ddebench_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const auto handle = int16_t(KdbOpenSession(folder.c_str()));
  TKdbLocalSession& session = *KdbLocalSessionOf(handle);
  session.CreateDatabase(0, folder, u"", 0, false);
  session.SetLocation(folder);
  if (session.OpenDatabase() < 0) std::abort();
  TKdbFieldSpecList fields = {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Name", ctString, 30)};
  if (session.CreateTable("Kunde", "", nullptr, true, nullptr, nullptr, nullptr, fields, 0, 5, u"", 0) < 0)
    std::abort();
  const int32_t table = session.OpenTable("Kunde", u"", KdbOpenEverything, false, false, false);
  TKdbAccessor& accessor = *session.GetAccessor(table);
  for (int32_t r = 1; r <= 5; ++r) {
    accessor.NewRecord();
    accessor.SetFieldAsString(1, std::to_string(r), false);
    accessor.SetFieldAsString(2, "B\xE4" "ckerei Huber " + std::to_string(r), false);
    if (accessor.Post() < 0) std::abort();
  }
  session.CloseRelation(table, false, true);
  KdbCloseSession(handle);
  return folder;
}

// The plain side: Evaluate(item) answered by the window's evaluation.
class TPlainObject : public QDBusVirtualObject {
public:
  explicit TPlainObject(THldDataWindow& Window) : FWindow(Window) {}
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
    QMetaObject::invokeMethod(
        this,
        [this, Message, Connection] {
          const std::string item = Utf8ToAnsi(Message.arguments().value(1).toString().toStdString());
          QDBusMessage reply = Message.createReply();
          reply.setArguments({true, QString::fromStdString(AnsiToUtf8(FWindow.EvaluateDdeItem(item)))});
          Connection.send(reply);
        },
        Qt::QueuedConnection);
    return true;
  }
  QString introspect(const QString&) const override { return QString(); }

private:
  THldDataWindow& FWindow;
};

// The server process: the window and the plain object until stdin closes.
void RegisterEngine() {
  RegisterKdbLanguageCore();
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
}

int Serve(const std::string& Folder) {
  RegisterEngine();
  InitializeHldControls();
  InstallHldDataRoutines();
  InitializeDataWindows();
  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Bank");
  database.SetLocation(Folder);
  database.Open();
  TKdbEasyScripting scripting;
  scripting.SetDatabaseName("Bank");
  scripting.SetSearchPaths(Folder);
  scripting.Open();
  RegisterControlClasses(scripting);
  RegisterDataWindowClass(scripting);
  THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                            {"Name", uint8_t(THldColumnType::String), 30, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  SaveFormFile(form, Folder + "/Kunde.frm");
  auto window = std::make_unique<THldDataWindow>(nullptr);
  window->ElementName = "Kunde";
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  table->SetDatabaseName("Bank");
  table->SetTableName("Kunde");
  window->SetTable(std::move(table));
  window->SetScripting(&scripting);
  window->LoadForm(Folder + "/Kunde.frm");
  window->OpenTables();
  window->PrepareDataSet("");
  window->SetCaption("Kunde");
  window->Show();
  window->AfterOpen();

  TPlainObject plain(*window);
  QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "plain");
  if (!bus.registerService(PlainName) || !bus.registerVirtualObject("/Plain", &plain)) return 1;
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, qApp, &QApplication::quit);
  std::printf("ready\n");
  std::fflush(stdout);
  QApplication::exec();
  QDBusConnection::disconnectFromBus("plain");
  window.reset();
  scripting.Close();
  database.Close();
  FinalizeDataWindows();
  ResetKdbAccess();
  return 0;
}

TDdeClientConv* Client = nullptr;

void BM_DdeRequest(benchmark::State& State) {
  for (auto _ : State)
    for (int i = 0; i < Requests; ++i)
      if (!Client->RequestData("Kunde.Name")) State.SkipWithError("no answer");
}
BENCHMARK(BM_DdeRequest)->Unit(benchmark::kMillisecond);

void BM_PlainCall(benchmark::State& State) {
  QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "caller");
  QDBusMessage call = QDBusMessage::createMethodCall(PlainName, "/Plain", "example.corvane.Bench", "Evaluate");
  call.setArguments({1u, QStringLiteral("Kunde.Name")});
  for (auto _ : State)
    for (int i = 0; i < Requests; ++i)
      if (bus.call(call).type() != QDBusMessage::ReplyMessage) State.SkipWithError("no answer");
}
BENCHMARK(BM_PlainCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::string(argv[1]) == "--serve") {
    QApplication application(argc, argv);
    return Serve(argv[2]);
  }
  TPrivateSessionBus bus;
  RegisterEngine();
  const std::string folder = MakeTable();
  QApplication application(argc, argv);
  QProcess server;
  server.start(QCoreApplication::applicationFilePath(), {"--serve", QString::fromStdString(folder)});
  if (!server.waitForReadyRead(60000)) return 1;
  {
    TDdeClientConv client(nullptr);
    client.SetConnectMode(TDataMode::ddeManual);
    client.SetLink("dde_bench", "Kunde");
    if (!client.OpenLink()) {
      std::fprintf(stderr, "%s\n", client.LastErrorText().c_str());
      return 1;
    }
    Client = &client;
    benchmark::Initialize(&argc, argv);
    KdbBench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
      auto ratio = [&](const char* A, const char* B) {
        return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
      };
      std::printf("%s: %d requests: DDE / plain D-Bus = %.2f (at most 1.5)\n",
                  times == &reporter.RealTimes ? "Real time" : "CPU time", Requests,
                  ratio("BM_DdeRequest", "BM_PlainCall"));
    }
    Client = nullptr;
  }
  server.closeWriteChannel();
  server.waitForFinished(10000);
  TDdeMgr::Reset();
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}
