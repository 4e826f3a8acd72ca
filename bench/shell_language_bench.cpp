// The application as KestrelPL sees it, against the scripting host used
// straight, on the offscreen platform.  Prints both ratios at the end.
//
// Object model: 250 families, each with its table open (two indexes), a
// module, two jobs and a report, registered by the main window's
// RegisterObjectModel; against the same classes and objects registered
// straight through TKdbEasyScripting with member tables built here.  Ratio:
// at most 1.3.
//
// Global functions: 100,000 calls of RGB through ":HldGlobal" from a
// KestrelPL loop, against as many calls of a member of a registered host
// object whose handler only sets the result.  Ratio: at most 1.5.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldGlobalTable.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/StudioParts.h"
#include "engine/KdbLocalSession.h"
#include "foundation/NamedDefs.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/ui/Forms.h"
#include "bench/support/BenchRatioReporter.h"


namespace {

// Two pairs of benchmarks run in one process on shared state: the folder of tables, the main
// window and, for the loops, one compiled module. main builds tables and project first, runs the
// benchmarks, prints the ratios and tears down in reverse. The object model pair has to run before
// the loop pair, because PrepareLoops registers the model and leaves it registered until main
// ends. In both object model benchmarks the clean-up is kept out of the timing.
constexpr int32_t Families = 250;
constexpr int32_t Calls = 100000;

std::string Folder;
THldFrame* Frame = nullptr;

// F counts from 0 and the name from 1, padded to three digits: 0 gives Familie001 and 249 gives
// Familie250. Tables, project and class names are all built from it, so they match without a
// lookup.
std::string FamilyName(int32_t F) {
  char name[24];
  std::snprintf(name, sizeof name, "Familie%03d", F + 1);
  return name;
}

// The tables of the families in a new folder database: Nr with the
// primary index and Name with a second one.
void MakeTables() {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/kdb_langbench_XXXXXX";
  Folder = mkdtemp(pattern);
  const auto handle = int16_t(KdbOpenSession(Folder.c_str()));
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  if (session == nullptr) std::abort();
  session->CreateDatabase(0, Folder, u"", 0, false);
  session->SetLocation(Folder);
  if (session->OpenDatabase() < 0) std::abort();
  for (int32_t f = 0; f < Families; ++f) {
    const std::string name = FamilyName(f);
    TKdbFieldSpecList fields{MakeFieldSpec(1, "Nr", ctLongInt, 0), MakeFieldSpec(2, "Name", ctString, 30)};
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("", true, "Nr"));
    // The index name carries the family's name; BM_ObjectModelStraight builds its member name for
    // this index from the same parts.
    keys.Add(std::make_unique<TKdbCandidateKeyDef>(name + "_Name", false, "Name"));
    // Negative results mean failure. The set-up aborts here, since the benchmarks would otherwise
    // measure a smaller model.
    if (session->CreateTable(name, "", nullptr, true, &keys, nullptr, nullptr, fields, 0, 3, u"", 0) < 0)
      std::abort();
  }
  KdbCloseSession(handle);
}

// The main window with the project of the families, their tables open and
// the scripting component open.
void OpenProject() {
  Frame = new THldFrame(nullptr);
  Frame->CommandLine.clear();
  // main takes this back before it deletes the frame, so the global main form is not left pointing
  // at a destroyed window.
  SetMainForm(Frame);
  Frame->ProjectDb()->SetLocation(Folder);
  Frame->ProjectDb()->Open();
  auto project = std::make_unique<THldProject>();
  project->FileName = Folder + "/Bank.kdb";
  project->Name = "Bank";
  for (int32_t f = 0; f < Families; ++f) {
    auto family = std::make_unique<THldProjectFamily>(project.get());
    family->SetName(FamilyName(f));
    family->SetFileName(Folder + "/" + FamilyName(f) + ".dat");
    const std::pair<char, const char*> elements[] = {{'m', "Modul"}, {'j', "Job1"}, {'j', "Job2"}, {'r', "Bericht"}};
    for (const auto& [kind, name] : elements) {
      // Exactly one of the three tests matches each kind in the list above. A new kind needs its
      // own line, or element stays null and SetName is called on nothing.
      std::unique_ptr<THldProjectElement> element;
      if (kind == 'm') element = std::make_unique<THldProjectModule>(family.get());
      if (kind == 'j') element = std::make_unique<THldProjectJob>(family.get());
      if (kind == 'r') element = std::make_unique<THldProjectReport>(family.get());
      element->SetName(name);
      element->SetFileName(Folder + "/" + FamilyName(f) + name);
      family->AddElement(std::move(element));
    }
    project->AddFamily(std::move(family));
    auto* table = new KdbDataSet::TKdbTable(Frame);
    // Refers to the frame's project database, which was given its folder and opened at the top of
    // this function.
    table->SetDatabaseName("ProjectDb");
    table->SetTableName(FamilyName(f));
    table->Open();
  }
  // Handed over only when families, elements and open tables are complete, so registering the
  // model later finds them all.
  Frame->SetProject(std::move(project));
  Frame->Scripting()->SetSearchPaths(Folder);
  Frame->Scripting()->Open();
}

// --- The object model ----------------------------------------------------------

void BM_ObjectModel(benchmark::State& State) {
  for (auto _ : State) {
    Frame->RegisterObjectModel();
    State.PauseTiming();
    // Each registration must start from an empty model, so it is undone every time, with the clock
    // stopped.
    Frame->UnregisterObjectModel();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_ObjectModel)->Unit(benchmark::kMillisecond);

// The definition starts zeroed and strncpy is given one byte less than each field, so names stay
// terminated; longer ones are cut.
TMemberDefinition ObjectMember(int32_t Number, const std::string& Name, const char* Type) {
  TMemberDefinition member{};
  member.Number = uint16_t(Number);
  std::strncpy(member.Name, Name.c_str(), sizeof member.Name - 1);
  std::strncpy(member.ResultType, Type, sizeof member.ResultType - 1);
  return member;
}

// Stands in as handler for the objects registered here. The benchmark registers them without
// calling a member, so it only reports no error.
void NoCall(int16_t, int16_t, bool, TUserStack&, int16_t& Error) { Error = 0; }

// The same classes and objects, straight.
void BM_ObjectModelStraight(benchmark::State& State) {
  TKdbEasyScripting& scripting = *Frame->Scripting();
  // Handles and class names are collected while registering, because the clean-up below has to
  // undo each of them.
  std::vector<int16_t> objects;
  std::vector<std::string> classes;
  for (auto _ : State) {
    const TMemberDefinition element[] = {ObjectMember(1, "FileName", "String"),
                                         ObjectMember(2, "CompleteName", "String")};
    scripting.RegisterClass("ProjectElement", "", element);
    RegisterControlClasses(scripting);
    std::span<const TMemberDefinition> window;
    // Without a registered source of data window members the span stays empty, and DataWnd and the
    // global class simply get none.
    if (const auto& members = THldShellRegistry::Instance().DataWindowMembers) window = members();
    scripting.RegisterClass("DataWnd", "", window);
    scripting.RegisterClass("Report", "", {});
    std::vector<TMemberDefinition> project;
    for (int32_t f = 0; f < Families; ++f) {
      const std::string name = FamilyName(f);
      std::vector<TMemberDefinition> members;
      const char* elements[] = {"Modul", "Job1", "Job2", "Bericht"};
      for (int32_t e = 0; e < 4; ++e) {
        objects.push_back(scripting.RegisterObject("ProjectElement", NoCall));
        members.push_back(ObjectMember(e + 1, elements[e], "ProjectElement"));
      }
      for (int32_t i = 0; i < 2; ++i) {
        // Two index objects join the four elements and the family object, seven per family. With
        // the two at the end, 250 families make 1,752 objects.
        objects.push_back(scripting.RegisterObject("ProjectElement", NoCall));
        members.push_back(ObjectMember(50 + i, i == 0 ? "Index_sys_Primary" : "Index_" + name + "_Name", "ProjectElement"));
      }
      const std::string className = "FamilyClass_" + name;
      scripting.RegisterClass(className, "", members);
      classes.push_back(className);
      objects.push_back(scripting.RegisterObject(className, NoCall));
      // The project member's type is the class registered just above, which is how a family name
      // leads to that family's own members.
      project.push_back(ObjectMember(f + 1, name, className.c_str()));
    }
    scripting.RegisterClass("Project", "", project);
    std::vector<TMemberDefinition> global(GlobalFunctionDefinitions().begin(), GlobalFunctionDefinitions().end());
    for (size_t i = 0; i < window.size(); ++i) {
      global.push_back(window[i]);
      // Window members are copied and renumbered to follow the global functions: the first gets
      // GlobalFunctionCount + 1. Only the copy changes, so window keeps its numbers.
      global.back().Number = uint16_t(GlobalFunctionCount + 1 + i);
    }
    scripting.RegisterClass(":HldGlobal", "", global);
    objects.push_back(scripting.RegisterObject(":HldGlobal", NoCall));
    objects.push_back(scripting.RegisterObject("Project", NoCall));

    State.PauseTiming();
    // The program is ended first, then objects go before the classes they were made from.
    scripting.EndProgram();
    for (int16_t object : objects) scripting.UnregisterObject(object);
    objects.clear();
    for (const char* name : {":HldGlobal", "Project", "ProjectElement"}) scripting.UnregisterClass(name);
    UnregisterControlClasses(scripting);
    scripting.UnregisterClass("DataWnd");
    scripting.UnregisterClass("Report");
    for (const std::string& name : classes) scripting.UnregisterClass(name);
    // Emptied like the handles above, or the next iteration would unregister these names a second
    // time.
    classes.clear();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_ObjectModelStraight)->Unit(benchmark::kMillisecond);

// --- Global functions ------------------------------------------------------------

std::unique_ptr<TKdbEasyModule> LoopModule;

// The loops of both sides in one module, compiled and loaded, the object
// model and the host class ":Bench" registered.
void PrepareLoops() {
  Frame->RegisterObjectModel();
  TKdbEasyScripting& scripting = *Frame->Scripting();
  TMemberDefinition member{};
  member.Number = 1;
  std::strcpy(member.Name, "BenchRGB");
  std::strcpy(member.Params, "Rot, Grün, Blau: Integer");
  member.RequiredCount = 3;
  std::strcpy(member.ResultType, "Integer");
  scripting.RegisterClass(":Bench", "", std::span(&member, 1));
  scripting.RegisterObject(":Bench", [](int16_t, int16_t, bool, TUserStack& Stack, int16_t& Error) {
    Stack.SetKind(0, UskInt64);
    // This is what RGB(1, 2, 3) packs to with red in the lowest byte: 1 + 2 * 256 + 3 * 65536 =
    // 197121. The handler ignores its arguments, so the loop measures the call path.
    Stack.SetInt64(0, 197121);
    Error = 0;
  });
  const std::string file = Folder + "/Schleife.mod";
  // The stream is a temporary, destroyed at the end of this statement, so the source is flushed
  // and closed before CompileProgram reads it. The two procedures differ only in name and in the
  // function they call.
  std::ofstream(file, std::ios::binary) << "module\r\n"
                                        << "procedure ViaGlobal\r\n  dim i: Integer\r\n  dim x: Integer\r\n"
                                        << "  i := 0\r\n  while i < " << Calls << "\r\n    x := RGB(1, 2, 3)\r\n"
                                        << "    i := i + 1\r\n  end\r\nendproc\r\n"
                                        << "procedure ViaObject\r\n  dim i: Integer\r\n  dim x: Integer\r\n"
                                        << "  i := 0\r\n  while i < " << Calls << "\r\n    x := BenchRGB(1, 2, 3)\r\n"
                                        << "    i := i + 1\r\n  end\r\nendproc\r\n";
  // Modules left from earlier are dropped, then the program is compiled from this one, loaded and
  // its unit brought into use, each step building on the one before.
  scripting.ClearModules();
  scripting.AddModule(FamilyName(0), "", file);
  scripting.CompileProgram(Folder + "/Schleife.prg");
  scripting.LoadProgram(Folder + "/Schleife.prg");
  scripting.UseUnits("Schleife");
  LoopModule = std::make_unique<TKdbEasyModule>();
  LoopModule->SetScripting(&scripting);
  LoopModule->SetFileName(file);
  // The module is given the cursor of the first family's table, the same family the source was
  // added under.
  LoopModule->AddTableHandle(Frame->FamilyTable(*Frame->Project()->GetFamily(0))->Cursor());
}

void RunLoop(benchmark::State& State, const char16_t* Procedure) {
  // Preparation happens ahead of the timed loop and once for both benchmarks, so compiling is not
  // part of either figure.
  if (!LoopModule) PrepareLoops();
  // One iteration is a whole procedure run of 100,000 calls, so 10 ms shown means 100 ns a call,
  // loop overhead included.
  for (auto _ : State) LoopModule->Execute(0, Procedure);
}

void BM_RGBGlobal(benchmark::State& State) { RunLoop(State, u"ViaGlobal"); }
BENCHMARK(BM_RGBGlobal)->Unit(benchmark::kMillisecond);

void BM_RGBHostObject(benchmark::State& State) { RunLoop(State, u"ViaObject"); }
BENCHMARK(BM_RGBHostObject)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  RegisterStudioParts();
  MakeTables();
  OpenProject();
  benchmark::Initialize(&argc, argv);
  // Keeps real and CPU times under each benchmark's name, so the names passed to ratio below must
  // match the function names exactly.
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* Ours, const char* Straight, double Limit) {
    const double ours = reporter.RealTimes[Ours], straight = reporter.RealTimes[Straight];
    // Prints nothing unless both sides have a time above zero, which also avoids dividing by zero.
    if (ours <= 0 || straight <= 0) return;
    std::printf("%s / %s: %.2f (CPU %.2f), limit %.1f\n", Ours, Straight, ours / straight,
                reporter.CpuTimes[Ours] / reporter.CpuTimes[Straight], Limit);
  };
  // The limits are only printed beside the ratios; exceeding one does not change the exit code.
  ratio("BM_ObjectModel", "BM_ObjectModelStraight", 1.3);
  ratio("BM_RGBGlobal", "BM_RGBHostObject", 1.5);
  benchmark::Shutdown();
  LoopModule.reset();
  // Undoes the registration made by PrepareLoops, while the scripting component is still open.
  Frame->UnregisterObjectModel();
  Frame->Scripting()->Close();
  SetMainForm(nullptr);
  delete Frame;
  // Comes last, after the scripting component is closed and the frame deleted, since they work on
  // files in this folder.
  std::filesystem::remove_all(Folder);
  return 0;
}
