// Fuzz target: the project file and the registry file of the history.
//
// Input: a selector byte, then the file.  Selector even: the rest is read
// as a project file; one that reads is written, read and written again, and
// the two writes must be byte for byte the same.  Odd: the rest is the
// registry file; read, written and read again it must give the same keys
// and values, and the history of recent projects loads from it.
#include <stdlib.h>

#include "app/project/HldHistory.h"
#include "app/project/HldProject.h"
#include "foundation/MemoryStream.h"
#include "fuzz/FuzzSupport.h"
#include "platform/os/IniDocument.h"
#include "platform/os/Registry.h"

using namespace kdbfuzz;

namespace {

const char* const kProjectFile = "/fuzz/h/p/Kunden.kdb";
const char* const kBaseKey = "Software\\Corvane\\KestrelDB Studio 4";

std::string Written(const THldProject& Project) {
  TcvMemoryStream stream;
  Project.SaveToStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

// False when the bytes do not read.
bool Read(THldProject& Project, std::string_view Bytes) {
  TcvMemoryStream stream;
  if (!Bytes.empty()) stream.WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
  stream.SetPosition(0);
  try {
    Project.LoadFromStream(stream);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void FuzzProjectFile(std::string_view Bytes) {
  THldProject first;
  first.FileName = kProjectFile;
  if (!Read(first, Bytes)) return;
  std::string written;
  try {
    written = Written(first);
  } catch (const EWriteError&) {
    // A text the file cannot hold (read with a count above 32767).
    return;
  }
  THldProject second;
  second.FileName = kProjectFile;
  if (!Read(second, written)) Finding("a written project file does not read");
  if (Written(second) != written) Finding("a project file changes when it is written again");
}

std::string RegistryFolder() {
  static const std::string folder = [] {
    const std::string config = FreshDir("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    FreshDir("config/Corvane");
    return config;
  }();
  return folder;
}

void FuzzRegistryFile(std::string_view Text) {
  TIniDocument first;
  first.LoadFromText(Text);
  const std::string written = first.SaveToText();
  TIniDocument second;
  second.LoadFromText(written);
  if (second.SaveToText() != written) Finding("a registry file changes when it is written again");
  for (const std::string& section : first.SectionNames())
    for (const std::string& name : first.ValueNames(section)) {
      std::string a, b;
      first.ReadValue(section, name, a);
      if (!second.ReadValue(section, name, b) || a != b) Finding("a registry value changes when it is written");
    }
  WriteWholeFile(RegistryFolder() + "/Corvane/registry.ini", Text);
  THldHistory history(kBaseKey);
}

KDB_FUZZ_PREPARATION([] { RegistryFolder(); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  if ((selector & 1) == 0)
    FuzzProjectFile(input.Rest());
  else
    FuzzRegistryFile(input.Rest());
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  THldProject project;
  project.FileName = kProjectFile;
  project.Name = "Kunden";
  project.SetMasterPassword("abc", 0x0F0F0F0F);
  project.IconFile = "/fuzz/h/p/b/app.ico";
  project.TableLinks = "Kunde.Nr=Auftrag.KundeNr";
  project.SetDatabaseLocation("/fuzz/h/daten/");
  for (const char* name : {"Kunde", "Auftrag"}) {
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName(name);
    family->SetFileName(std::string("/fuzz/h/daten/Daten/") + name + ".dat");
    family->SetTablePassword("pw");
    family->SetTableKey(0x0F0F0F0F, 0x12345678);
    auto form = std::make_unique<THldProjectForm>(family.get());
    form->SetName("Eingabe");
    form->SetFileName("/fuzz/h/p/Eingabe.frm");
    form->GetFormModule()->SetName("Modul_Eingabe");
    form->GetFormModule()->SetFileName("/fuzz/h/p/Eingabe.mod");
    family->AddElement(std::move(form));
    family->AddElement(std::make_unique<THldProjectReport>(family.get()));
    family->AddElement(std::make_unique<THldProjectJob>(family.get()));
    family->AddElement(std::make_unique<THldProjectModule>(family.get()));
    family->GetElement(3)->SetFileName("/fuzz/h/jobs/M.mod");
    project.AddFamily(std::move(family));
  }
  WriteSeed(Dir, "project-v20", std::string(1, '\0') + Written(project));
  std::string v18 = Written(project);
  v18[6] = 18;
  WriteSeed(Dir, "project-v18", std::string(1, '\0') + v18);

  TIniDocument registry;
  registry.WriteValue(std::string(kBaseKey) + "\\History", "MaxHistory", "10");
  registry.WriteValue(std::string(kBaseKey) + "\\History", "KSApp1", "/fuzz/h/p/Kunden.kdb");
  registry.WriteValue(std::string(kBaseKey) + "\\History", "KSApp2", "  \"a=b\" ;\tä\n");
  registry.WriteValue("Software\\Other", "x", "1");
  WriteSeed(Dir, "registry", std::string(1, '\1') + registry.SaveToText());
}
