/*
 * Shows the parts of a project in an object inspector with German names and texts, and takes the
 * edits back. RegisterProjectTypeInfo describes the properties with their getters and setters;
 * InspectableOf gives an object short-lived answers on how a property is named, shown and edited.
 * ConnectProjectInspector hooks these to the inspector of a window, whose own methods do what goes
 * beyond one value: renaming, new table positions and choosing files. A hook that returns false
 * leaves the matter to the inspector. Texts are Windows-1252 inside and UTF-8 in the message
 * literals, so they are converted in between.
 */
#include "app/shell/HldProjectInspection.h"

#include <QApplication>
#include <cctype>
#include <charconv>

#include "app/forms/HldInspectable.h"
#include "app/forms/model/HldRecordStrings.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/project/ProjectNames.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/os/Files.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Messages.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// Positions in these lists count: where a German list of the same kind exists, its entries must
// stand in the same order, because an index found in one is used in the other. atSDI at 1 is thus
// shown as Einfensteranwendung, and 1 is also the value cast to the enumeration.
const std::vector<std::string> ApplicationTypeNames = {"atMDI", "atSDI"};
const std::vector<std::string> HelpLevelNames = {"hlNone", "hlStandard", "hlContext"};
const std::vector<std::string> PositionNames = {"tpLocal", "tpProject", "tpInstall"};
const std::vector<std::string> DatabaseTypeNames = {"dtDirectory", "dtSingleFile"};
const std::vector<std::string> TableRightNames = {"trAppend", "trEdit", "trDelete", "trIndex"};
const std::vector<std::string> FormRightNames = {"frAppend", "frEdit", "frDelete"};
const std::vector<std::string> FormUsageNames = {"fuUserMode", "fuLinkedRecords", "fuAllowClose", "fuShowPanel",
                                                 "fuFormContext"};

// Windows-1252 texts of the UTF-8 source, made once.
struct TTexts {
  std::vector<std::string> ApplicationTypes = {"Mehrfensteranwendung", "Einfensteranwendung"};
  std::vector<std::string> HelpLevels = {"Keine", "Standard", "Kontextsensitiv"};
  std::vector<std::string> Positions = {"Lokal", "Projekt", "Resident"};
  // Only Löschen needs a conversion; the other words are plain ASCII and read the same in both
  // encodings.
  std::vector<std::string> TableRights = {"Neueingabe", "Editieren", Utf8ToAnsi("Löschen"), "Indizieren"};
};

const TTexts& Texts() {
  static const TTexts texts;
  return texts;
}

// Both arguments have to be UTF-8; callers with a Windows-1252 title convert it first.
int32_t Info(const std::string& Utf8Text, const std::string& Caption = "Information") {
  return MessageBox(Utf8ToWide(Utf8Text), Utf8ToWide(Caption), MB_OK | MB_ICONINFORMATION);
}

std::string Format1(const char* Utf8Pattern, const std::string& AnsiValue) {
  // The value is turned into UTF-8 so that the whole text suits Info. Only the first %s is
  // replaced, and a %s inside the value is left alone; a pattern without one comes back unchanged.
  std::string text = Utf8Pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, AnsiToUtf8(AnsiValue));
  return text;
}

// A decimal integer within [Low, High]; false for any other text.
bool SmallInteger(const std::string& Text, int32_t Low, int32_t High, int32_t& Value) {
  if (Text.empty()) return false;
  const char* first = Text.data();
  // from_chars takes no leading plus, so it is skipped by hand. Blanks are not skipped and make
  // the text invalid.
  if (*first == '+') ++first;
  const char* last = Text.data() + Text.size();
  auto [end, error] = std::from_chars(first, last, Value);
  // Parsing must reach the end of the text, so 12x is refused. Value may be overwritten even when
  // the result is false: 40000 with a limit of 32767 is stored first and then rejected, so callers
  // use Value only on true.
  return error == std::errc() && end == last && Value >= Low && Value <= High;
}

int32_t IndexOfText(const std::vector<std::string>& Texts, const std::string& Text) {
  for (size_t i = 0; i < Texts.size(); ++i)
    if (Texts[i] == Text) return int32_t(i);
  return -1;
}

// Occurrences of From replaced by To, ignoring case.
std::string ReplaceIgnoringCase(std::string Text, const std::string& From, const std::string& To) {
  const std::string upper = UpperCase(From);
  // A window as long as From slides over the text. After a hit the search goes on behind the
  // inserted text, so To is not searched itself: TREDIT with trEdit for From becomes Editieren,
  // and at moves to 9. From must not be empty, since an empty one would match at every place.
  for (size_t at = 0; at + From.size() <= Text.size();) {
    if (UpperCase(std::string_view(Text).substr(at, From.size())) == upper) {
      Text.replace(at, From.size(), To);
      at += To.size();
    } else {
      ++at;
    }
  }
  return Text;
}

std::unique_ptr<TStringList> ListOf(const std::vector<std::string>& Items) {
  auto list = std::make_unique<TStringList>();
  for (const std::string& item : Items) list->Add(item);
  return list;
}

// The answers common to the project classes: no editor, no button, no
// list, Tag hidden, values left to the inspector.
class TProjectInspectable : public IHldInspectable {
public:
  bool EditProperty(const std::string&, bool& PassOn) override {
    PassOn = true;
    return false;
  }
  bool HasExternalEditor(const std::string&, bool& Has) override {
    Has = false;
    return Has;
  }
  std::string GetDisplayName(const std::string& PropName) override { return PropName; }
  // 0 is no button. In the classes below 1 goes with properties chosen from fixed values and 3
  // with those that have an editor.
  uint8_t GetButtonType(const std::string&) override { return 0; }
  void GetDisplayValue(const std::string&, std::string&) override {}
  std::unique_ptr<TStringList> GetValueList(const std::string&) override { return nullptr; }
  bool IsPropertyVisible(const std::string& PropName) override { return PropName != "Tag"; }
  bool IsPropertyReadOnly(const std::string&) override { return false; }
  // false leaves the assignment to the inspector; true means the text has been dealt with here,
  // even if it was dropped.
  bool SetPropertyValue(const std::string&, const std::string&) override { return false; }
};

class TProjectAnswers : public TProjectInspectable {
public:
  explicit TProjectAnswers(THldProject& Project) : FProject(Project) {}

  bool EditProperty(const std::string& PropName, bool& PassOn) override {
    PassOn = true;
    // The marker stands for a property that Field does not know. In that case text keeps the
    // marker and the method ends with PassOn still true, so the inspector goes on by itself.
    const std::string none = "@@Nicht anzeigen";
    std::string text = none;
    std::string* value = Field(PropName);
    if (value != nullptr) text = *value;
    if (text == none) return false;
    // From here on the property counts as handled, also after a cancel. The editor works on a
    // copy, so a cancelled edit leaves the project's text as it was.
    PassOn = false;
    if (!HldShellDialogs::TextEditor(text)) return false;
    *value = text;
    return true;
  }
  bool HasExternalEditor(const std::string& PropName, bool& Has) override {
    Has = Field(PropName) != nullptr;
    return Has;
  }
  std::string GetDisplayName(const std::string& PropName) override {
    static const std::pair<const char*, const char*> names[] = {
        {"Name", "Titel"},         {"FileName", "Pfad"},          {"Authors", "Autoren"},
        {"Copyright", "Copyright"}, {"Description", "Beschreibung"}, {"Edition", "Edition"},
        {"Version", "Version"},    {"Revision", "Revision"},      {"ApplicationType", "Applikationstyp"},
        {"HelpLevel", "Hilfe"},    {"IconFile", "Symbol"},        {"IncludePassword", "Password einbinden"}};
    for (const auto& [name, shown] : names)
      if (PropName == name) return shown;
    return PropName;
  }
  uint8_t GetButtonType(const std::string& PropName) override {
    if (Field(PropName) != nullptr || PropName == "IconFile") return 3;
    if (PropName == "ApplicationType" || PropName == "HelpLevel" || PropName == "IncludePassword") return 1;
    return 0;
  }
  void GetDisplayValue(const std::string& PropName, std::string& Text) override {
    if (PropName == "ApplicationType") {
      // Text comes in as the registered name, such as atSDI, and goes out as Einfensteranwendung;
      // a name not in the list is left as it is.
      const int32_t i = IndexOfText(ApplicationTypeNames, Text);
      if (i >= 0) Text = Texts().ApplicationTypes[size_t(i)];
    } else if (PropName == "HelpLevel") {
      const int32_t i = IndexOfText(HelpLevelNames, Text);
      if (i >= 0) Text = Texts().HelpLevels[size_t(i)];
    }
  }
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override {
    if (PropName == "ApplicationType") return ListOf(Texts().ApplicationTypes);
    if (PropName == "HelpLevel") return ListOf(Texts().HelpLevels);
    // nullptr and not an empty list: the hook then returns false and the values are left to the
    // inspector, as for IncludePassword, which has a button of kind 1 but no list here.
    return nullptr;
  }
  bool IsPropertyReadOnly(const std::string& PropName) override { return PropName == "FileName"; }
  bool SetPropertyValue(const std::string& PropName, const std::string& Text) override {
    // Another text is not taken, and the inspector does not try it either.
    if (PropName == "ApplicationType") {
      const int32_t i = IndexOfText(Texts().ApplicationTypes, Text);
      if (i >= 0) FProject.SetApplicationType(TApplicationType(i));
      return true;
    }
    if (PropName == "HelpLevel") {
      const int32_t i = IndexOfText(Texts().HelpLevels, Text);
      if (i >= 0) FProject.SetHelpLevel(THelpLevel(i));
      return true;
    }
    int32_t value = 0;
    if (PropName == "Revision") {
      // A text that is no number from 0 to 32767 sets 0 instead of keeping the old number: 12
      // gives 12, while 40000 and 1a give 0. Version below does the same with 1 as its lowest
      // number.
      FProject.Revision = SmallInteger(Text, 0, 32767, value) ? int16_t(value) : 0;
      return true;
    }
    if (PropName == "Version") {
      FProject.Version = SmallInteger(Text, 1, 32767, value) ? int16_t(value) : 0;
      return true;
    }
    if (PropName == "IconFile") {
      // The file must exist before its format is read. Anything but a usable icon clears the
      // entry; an empty text does so without a message, since it is the way to take the icon away.
      if (SysFileExists(Text) && SupportedIcon(Text)) {
        FProject.IconFile = Text;
      } else {
        FProject.IconFile.clear();
        if (!Text.empty())
          Info(Format1("Das Icon '%s' existiert nicht oder weist nicht das unterstützte Format (32x32 Pixel/16 "
                       "Farben) auf.",
                       Text));
      }
      return true;
    }
    return false;
  }

  // A file that cannot be read counts as no supported icon.
  static bool SupportedIcon(const std::string& File) {
    try {
      return IsSupportedIconFile(File);
    } catch (const Exception&) {
      return false;
    }
  }

private:
  // Chooses the texts that open in the text editor. EditProperty, HasExternalEditor and
  // GetButtonType all go by this choice, so a property added here gets its button and its editor
  // together. The pointer leads into the project itself, so writing through it changes the
  // project.
  std::string* Field(const std::string& PropName) {
    if (PropName == "Authors") return &FProject.Authors;
    if (PropName == "Copyright") return &FProject.Copyright;
    if (PropName == "Description") return &FProject.Description;
    if (PropName == "Edition") return &FProject.Edition;
    return nullptr;
  }
  THldProject& FProject;
};

class TFamilyAnswers : public TProjectInspectable {
public:
  explicit TFamilyAnswers(THldProjectFamily& Family) : FFamily(Family) {}

  bool HasExternalEditor(const std::string& PropName, bool& Has) override {
    Has = PropName == "FileName";
    return Has;
  }
  std::string GetDisplayName(const std::string& PropName) override {
    static const std::pair<const char*, const char*> names[] = {
        {"Name", "Titel"}, {"FileName", "Pfad"}, {"Position", "Suchpfad"}, {"Rights", "Rechte"},
        {"Exclusive", "Exklusiv"}};
    for (const auto& [name, shown] : names)
      if (PropName == name) return shown;
    // The members of the rights set are asked for by name as well, so trEdit becomes Editieren; a
    // name found in neither list is shown as it is.
    const int32_t member = IndexOfText(TableRightNames, PropName);
    return member >= 0 ? Texts().TableRights[size_t(member)] : PropName;
  }
  uint8_t GetButtonType(const std::string& PropName) override {
    if (PropName == "FileName") return 3;
    if (PropName == "Position") return 1;
    return 0;
  }
  void GetDisplayValue(const std::string& PropName, std::string& Text) override {
    if (PropName == "Position") {
      const int32_t i = IndexOfText(PositionNames, Text);
      if (i >= 0) Text = Texts().Positions[size_t(i)];
    } else if (PropName == "Rights") {
      // Rights arrives as one text that can name several members, so each name is replaced inside
      // it instead of looking up the text as a whole.
      for (size_t i = 0; i < TableRightNames.size(); ++i)
        Text = ReplaceIgnoringCase(Text, TableRightNames[i], Texts().TableRights[i]);
    }
  }
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override {
    // Other properties get an empty list where the base class gives nullptr; the hook takes the
    // empty list as an answer and returns true.
    return PropName == "Position" ? ListOf(Texts().Positions) : std::make_unique<TStringList>();
  }
  // Read-only refers to typing: the file name still changes through the window's FileNameEditor.
  bool IsPropertyReadOnly(const std::string& PropName) override { return PropName == "Name" || PropName == "FileName"; }
  bool SetPropertyValue(const std::string& PropName, const std::string& Text) override {
    if (PropName != "Position") return false;
    // An unknown text is dropped, yet true is returned, so the inspector does not try to assign
    // it. The message and the new path that go with a position follow in InspectorSetValue.
    const int32_t i = IndexOfText(Texts().Positions, Text);
    if (i >= 0) FFamily.SetPosition(TTablePosition(i));
    return true;
  }

private:
  THldProjectFamily& FFamily;
};

// Serves forms, reports, jobs and modules alike. Its answers depend on the property name alone, so
// it holds no object.
class TElementAnswers : public TProjectInspectable {
public:
  bool HasExternalEditor(const std::string& PropName, bool& Has) override {
    Has = PropName == "FileName";
    return Has;
  }
  std::string GetDisplayName(const std::string& PropName) override {
    static const std::pair<const char*, const char*> names[] = {
        {"Name", "Titel"},          {"FileName", "Pfad"},
        {"Rights", "Rechte"},       {"frAppend", "Neueingabe"},
        {"frEdit", "Editieren"},    {"frDelete", "Löschen"},
        {"Usage", "Verwendung"},    {"fuUserMode", "DatensätzeBearbeiten"},
        {"fuLinkedRecords", "VerknüpfteDatensätze"}, {"fuAllowClose", "SchließenZulassen"},
        {"fuShowPanel", "AdlPanelAnzeigen"},          {"fuFormContext", "FormularbezogeneMakros"}};
    // This table has umlauts in UTF-8, so a hit is converted; the tables of the project and family
    // answers are plain ASCII and need no conversion.
    for (const auto& [name, shown] : names)
      if (PropName == name) return Utf8ToAnsi(shown);
    return PropName;
  }
  uint8_t GetButtonType(const std::string& PropName) override { return PropName == "FileName" ? 3 : 0; }
  bool IsPropertyVisible(const std::string& PropName) override {
    return PropName != "Tag" && PropName != "CompleteName";
  }
  bool IsPropertyReadOnly(const std::string& PropName) override {
    return PropName == "FileName" || PropName == "CompleteName";
  }
};

class TDatabaseAnswers : public TProjectInspectable {
public:
  std::string GetDisplayName(const std::string& PropName) override {
    if (PropName == "Name") return "Titel";
    if (PropName == "Location") return "Pfad";
    if (PropName == "DatabaseType") return "Datenbanktyp";
    return PropName;
  }
  bool IsPropertyVisible(const std::string& PropName) override { return PropName != "Tag" && PropName != "Name"; }
  bool IsPropertyReadOnly(const std::string& PropName) override {
    return PropName == "Name" || PropName == "DatabaseType";
  }
};

// The published Tag of every class: always 0.
template <typename T>
void AddTag(TTypeInfo& Info) {
  Info.AddInteger<T>("Tag", [](T&) { return int64_t(0); });
}

}  // namespace

void RegisterProjectTypeInfo() {
  TTypeRegistry& registry = TTypeRegistry::Instance();
  // The function runs again for every window that is connected. The classes are registered in one
  // go, so finding the first one means that the others are there too.
  if (registry.Find("THldProject") != nullptr) return;

  TTypeInfo& project = registry.Register<THldProject>("THldProject", nullptr);
  project.AddText<THldProject>("Name", [](THldProject& p) { return p.Name; },
                               [](THldProject& p, const std::string& v) { p.Name = v; });
  project.AddText<THldProject>("FileName", [](THldProject& p) { return p.FileName; });
  project.AddText<THldProject>("Authors", [](THldProject& p) { return p.Authors; },
                               [](THldProject& p, const std::string& v) { p.Authors = v; });
  project.AddText<THldProject>("Copyright", [](THldProject& p) { return p.Copyright; },
                               [](THldProject& p, const std::string& v) { p.Copyright = v; });
  project.AddText<THldProject>("Description", [](THldProject& p) { return p.Description; },
                               [](THldProject& p, const std::string& v) { p.Description = v; });
  project.AddText<THldProject>("Edition", [](THldProject& p) { return p.Edition; },
                               [](THldProject& p, const std::string& v) { p.Edition = v; });
  project.AddInteger<THldProject>("Version", [](THldProject& p) { return int64_t(p.Version); },
                                  [](THldProject& p, int64_t v) { p.Version = int16_t(v); });
  project.AddInteger<THldProject>("Revision", [](THldProject& p) { return int64_t(p.Revision); },
                                  [](THldProject& p, int64_t v) { p.Revision = int16_t(v); });
  project.AddEnumeration<THldProject>(
      "ApplicationType", ApplicationTypeNames, [](THldProject& p) { return int32_t(p.ApplicationType()); },
      [](THldProject& p, int32_t v) { p.SetApplicationType(TApplicationType(v)); });
  project.AddEnumeration<THldProject>(
      "HelpLevel", HelpLevelNames, [](THldProject& p) { return int32_t(p.HelpLevel()); },
      [](THldProject& p, int32_t v) { p.SetHelpLevel(THelpLevel(v)); });
  project.AddText<THldProject>("IconFile", [](THldProject& p) { return p.IconFile; },
                               [](THldProject& p, const std::string& v) { p.IconFile = v; });
  project.AddBoolean<THldProject>("IncludePassword", [](THldProject& p) { return p.IncludePassword(); },
                                  [](THldProject& p, bool v) { p.SetIncludePassword(v); });
  AddTag<THldProject>(project);

  TTypeInfo& database = registry.Register<THldProjectDatabase>("THldProjectDatabase", nullptr);
  database.AddText<THldProjectDatabase>("Name", [](THldProjectDatabase& d) { return d.Name(); });
  database.AddText<THldProjectDatabase>("Location", [](THldProjectDatabase& d) { return d.Location(); },
                                        [](THldProjectDatabase& d, const std::string& v) { d.SetLocation(v); });
  database.AddEnumeration<THldProjectDatabase>("DatabaseType", DatabaseTypeNames,
                                               [](THldProjectDatabase& d) { return int32_t(d.DatabaseType()); });
  AddTag<THldProjectDatabase>(database);

  TTypeInfo& family = registry.Register<THldProjectFamily>("THldProjectFamily", nullptr);
  family.AddText<THldProjectFamily>("Name", [](THldProjectFamily& f) { return f.Name(); });
  family.AddText<THldProjectFamily>("FileName", [](THldProjectFamily& f) { return f.FileName(); },
                                    [](THldProjectFamily& f, const std::string& v) { f.SetFileName(v); });
  family.AddEnumeration<THldProjectFamily>(
      "Position", PositionNames, [](THldProjectFamily& f) { return int32_t(f.PositionValue()); },
      [](THldProjectFamily& f, int32_t v) { f.SetPositionValue(uint16_t(v)); });
  // Sets travel as bit masks; with four members here and at most five in the form sets below,
  // eight bits are enough.
  family.AddSet<THldProjectFamily>(
      "Rights", TableRightNames, [](THldProjectFamily& f) { return uint32_t(f.Rights().Value()); },
      [](THldProjectFamily& f, uint32_t v) { f.SetRights(TTableRights::FromValue(uint8_t(v))); });
  family.AddBoolean<THldProjectFamily>("Exclusive", [](THldProjectFamily& f) { return f.Exclusive(); },
                                       [](THldProjectFamily& f, bool v) { f.SetExclusive(v); });
  AddTag<THldProjectFamily>(family);

  // Registered before the form, module, job and report classes, because they name it as their
  // base; the last three add no properties of their own.
  TTypeInfo& element = registry.Register<THldProjectElement>("THldProjectElement", nullptr);
  element.AddText<THldProjectElement>("Name", [](THldProjectElement& e) { return e.Name(); },
                                      [](THldProjectElement& e, const std::string& v) { e.SetName(v); });
  element.AddText<THldProjectElement>("FileName", [](THldProjectElement& e) { return e.FileName(); },
                                      [](THldProjectElement& e, const std::string& v) { e.SetFileName(v); });
  element.AddText<THldProjectElement>("CompleteName", [](THldProjectElement& e) { return e.CompleteName(); });
  AddTag<THldProjectElement>(element);

  TTypeInfo& form = registry.Register<THldProjectForm>("THldProjectForm", &element);
  form.AddSet<THldProjectForm>(
      "Rights", FormRightNames, [](THldProjectForm& f) { return uint32_t(f.Rights().Value()); },
      [](THldProjectForm& f, uint32_t v) { f.SetRights(TFormRights::FromValue(uint8_t(v))); });
  form.AddSet<THldProjectForm>(
      "Usage", FormUsageNames, [](THldProjectForm& f) { return uint32_t(f.Usage().Value()); },
      [](THldProjectForm& f, uint32_t v) { f.SetUsage(TFormUsage::FromValue(uint8_t(v))); });
  registry.Register<THldProjectModule>("THldProjectModule", &element);
  registry.Register<THldProjectJob>("THldProjectJob", &element);
  registry.Register<THldProjectReport>("THldProjectReport", &element);
}

std::unique_ptr<IHldInspectable> InspectableOf(TObject& Object) {
  // The first matching class decides. Project and family answers hold a reference to Object and
  // must not outlive it, so callers make them anew for each question. For an object of another
  // class the nullptr makes the hooks return false.
  if (auto* project = dynamic_cast<THldProject*>(&Object)) return std::make_unique<TProjectAnswers>(*project);
  if (auto* family = dynamic_cast<THldProjectFamily*>(&Object)) return std::make_unique<TFamilyAnswers>(*family);
  if (dynamic_cast<THldProjectElement*>(&Object)) return std::make_unique<TElementAnswers>();
  if (dynamic_cast<THldProjectDatabase*>(&Object)) return std::make_unique<TDatabaseAnswers>();
  return nullptr;
}

void AddHelpTexts(const THldProjectElement& Element, TStringList* List) {
  if (List == nullptr) return;
  // Both lines stay null for an element of another class, and nothing is added then. The two
  // assignments of a branch are joined by a comma into one statement, which lets the next else
  // follow without braces.
  const char* lines[2] = {nullptr, nullptr};
  if (dynamic_cast<const THldProjectForm*>(&Element))
    lines[0] = "THldProjectForm.Name=Name des Formulars",
    lines[1] = "THldProjectForm.FileName=Vollständiger Dateiname des Formulars *.frm";
  else if (dynamic_cast<const THldProjectReport*>(&Element))
    lines[0] = "THldProjectReport.Name=Name des Breichtes",
    lines[1] = "THldProjectReport.FileName=Vollständiger Dateiname des Berichts *.ber";
  else if (dynamic_cast<const THldProjectJob*>(&Element))
    lines[0] = "THldProjectJob.Name=Name des Jobs",
    lines[1] = "THldProjectJob.FileName=Vollständiger Dateiname des Jobs *.job";
  else if (dynamic_cast<const THldProjectModule*>(&Element))
    lines[0] = "THldProjectModule.Name=Name des Modules",
    lines[1] = "THldProjectModule.FileName=Vollständiger Dateiname des Moduls *.mod";
  for (const char* line : lines)
    if (line != nullptr) List->Add(Utf8ToAnsi(line));
}

// --- The window's handling of the inspector ---

uint8_t THldProjectWindow::InspectorButtonType(TObject& Object, const std::string& PropName) {
  std::unique_ptr<IHldInspectable> answers = InspectableOf(Object);
  const uint8_t kind = answers != nullptr ? answers->GetButtonType(PropName) : 0;
  // A kind above 3 counts as no button, like an object without answers.
  return kind <= 3 ? kind : 0;
}

// Notices that the focus has left FocusHandle. Focus on the handle or on a widget inside it counts
// as still there; no focused widget at all counts as gone.
void THldProjectWindow::CheckFocusHandle() {
  if (FocusHandle == nullptr) return;
  QWidget* focus = QApplication::focusWidget();
  if (focus == FocusHandle || (focus != nullptr && FocusHandle->isAncestorOf(focus))) return;
  // Cleared before the message is posted, so one loss of focus brings one message; later calls end
  // at the first line until a handle is set again.
  FocusHandle = nullptr;
  PostMessage(MessageTarget != nullptr ? MessageTarget : static_cast<QObject*>(window()), WM_USER + 4);
}

// Gives true when the value has been dealt with and the inspector must not assign it itself. Text
// is also an output: a refused new name is replaced by the old one.
bool THldProjectWindow::InspectorSetValue(TObject& Object, const std::string& PropName, std::string& Text) {
  std::unique_ptr<IHldInspectable> answers = InspectableOf(Object);
  TProjectTreeNode* node = NodeOfObject(&Object);
  // For an object without a node in the tree only the answers are asked: no message, no renaming
  // and no modified mark.
  if (node == nullptr) return answers != nullptr && answers->SetPropertyValue(PropName, Text);
  bool enableDefault = true;
  if (answers != nullptr) enableDefault = !answers->SetPropertyValue(PropName, Text);
  auto* family = dynamic_cast<THldProjectFamily*>(&Object);
  // SetPropertyValue has already stored the position, so the switch below reads the new one.
  // Looking the text up again keeps an entry that was dropped as unknown from bringing a message.
  if (family != nullptr && PropName == "Position" && IndexOfText(Texts().Positions, Text) >= 0) {
    const std::string caption = AnsiToUtf8(ApplicationTitle());
    switch (family->Position()) {
      case TTablePosition::tpLocal:
        Info("Die Tabelle wird beim nächsten Öffnen im privaten Verzeichnis gesucht", caption);
        break;
      case TTablePosition::tpProject:
        Info("Die Tabelle wird beim nächsten Öffnen im Projektverzeichnis gesucht", caption);
        // The table is now looked for beside the project, so its path becomes the project's folder
        // plus the table's own file name. Without a project the path stays.
        if (FProject != nullptr)
          family->SetFileName(ProjectFolderPart(FProject->FileName) + std::string(ProjectFileNamePart(family->FileName())));
        break;
      case TTablePosition::tpInstall:
        Info("Die Tabelle wird beim nächsten Öffnen im Installationsverzeichnis gesucht", caption);
        break;
    }
  }
  // A name goes through the tree node and not through the registered setter, so that RenameNode
  // can refuse it. Either way the inspector is kept from assigning: after a success the work is
  // done, after a refusal the old text is put back.
  if (PropName == "Name") {
    if (RenameNode(node, Text))
      enableDefault = false;
    else
      Text = node->Text();
    // Refused: the old name stays, nothing is assigned.
    enableDefault = false;
  }
  FModified = true;
  return !enableDefault;
}

void THldProjectWindow::InspectorCallEditor(const std::string& PropName) {
  if (FShown == nullptr) return;
  if (PropName == "IconFile" && dynamic_cast<THldProject*>(FShown) != nullptr) {
    IconFileEditor();
    return;
  }
  // FileNameEditor takes its object for one of these two classes and has no third branch, so the
  // class is tested here. The file name of the project itself has no editor.
  if (PropName == "FileName" &&
      (dynamic_cast<THldProjectFamily*>(FShown) != nullptr || dynamic_cast<THldProjectElement*>(FShown) != nullptr))
    FileNameEditor(*FShown);
}

void THldProjectWindow::IconFileEditor() {
  TFileDialogRequest request;
  request.Title = u"Symbol öffnen";
  request.Filter = u"Icon (*.ico) |*.ico";
  request.DefaultExt = "ico";
  request.FileName = "*.ico";
  std::string file;
  if (ExecuteOpenDialog(request, file)) {
    // An unsupported file is told and the old icon stays, unlike a path typed into the inspector,
    // which clears the entry.
    if (TProjectAnswers::SupportedIcon(file))
      FProject->IconFile = file;
    else
      Info(Format1("Das ausgewählte Icon '%s' weist nicht das unterstützte Format (32x32 Pixel/16 Farben) auf.", file));
  }
  FModified = true;
}

void THldProjectWindow::FileNameEditor(TObject& Object) {
  auto* family = dynamic_cast<THldProjectFamily*>(&Object);
  auto* element = dynamic_cast<THldProjectElement*>(&Object);
  const std::string current = family != nullptr ? family->FileName() : element->FileName();
  TFileDialogRequest request;
  request.FileName = current;
  // Finds the last dot or separator, whichever comes later; only a dot starts an extension.
  // kunde.dat gives the filter *.dat|*.dat, while in data.old/kunde the slash comes last, so ext
  // stays empty and the filter is *|*.
  const size_t dot = current.find_last_of("./\\");
  const std::string ext = dot != std::string::npos && current[dot] == '.' ? current.substr(dot) : std::string();
  request.Filter = AnsiToWide("*" + ext + "|*" + ext);
  std::string file;
  if (!ExecuteFileDialog(false, request, file)) return;
  const std::string name = family != nullptr ? family->Name() : element->CompleteName();
  const int32_t kind = family != nullptr ? int32_t(pnkFamily) : int32_t(ElementKindOf(element));
  // The handler is told the object's name, the new file and the kind of node, and it can refuse by
  // setting allowed to false. Without a handler the file name is not changed.
  if (OnChangeFileName) {
    bool allowed = true;
    OnChangeFileName(this, name, allowed, file, kind);
    if (!allowed)
      Info("Die Änderung kann nicht durchgeführt werden.", AnsiToUtf8(ApplicationTitle()));
    else if (family != nullptr)
      family->SetFileName(file);
    else
      element->SetFileName(file);
  }
  FModified = true;
}

void ConnectProjectInspector(THldProjectWindow& Window) {
  RegisterProjectTypeInfo();
  TInspector& inspector = *Window.ObjectInspector();
  // Rows are ordered by the German names, so FileName sorts as Pfad.
  inspector.SortByDisplayName = true;
  // Several of the functions set below hold a reference to Window, so the window has to outlive
  // their use by the inspector.
  TInspectorHooks& hooks = inspector.Hooks;
  hooks.OnGetDisplayName = [](TObject& o, const TPropertyInfo& p, std::string& Name) {
    std::unique_ptr<IHldInspectable> i = InspectableOf(o);
    if (i != nullptr) Name = i->GetDisplayName(p.Name);
    return i != nullptr;
  };
  hooks.OnGetDisplayValue = [&Window](TObject& o, const TPropertyInfo& p, std::string& Value) {
    std::unique_ptr<IHldInspectable> i = InspectableOf(o);
    if (i != nullptr) i->GetDisplayValue(p.Name, Value);
    // The query for a display value also serves as the occasion to notice that the focus has left.
    Window.CheckFocusHandle();
    return i != nullptr;
  };
  hooks.OnGetValueList = [](TObject& o, const TPropertyInfo& p, std::vector<std::string>& List) {
    std::unique_ptr<IHldInspectable> i = InspectableOf(o);
    std::unique_ptr<TStringList> list = i != nullptr ? i->GetValueList(p.Name) : nullptr;
    if (list == nullptr) return false;
    List = list->Strings();
    return true;
  };
  hooks.OnGetButtonKind = [](TObject& o, const TPropertyInfo& p, uint8_t& Kind) {
    if (InspectableOf(o) == nullptr) return false;
    Kind = THldProjectWindow::InspectorButtonType(o, p.Name);
    return true;
  };
  hooks.OnIsReadOnly = [](TObject& o, const TPropertyInfo& p, bool& ReadOnly) {
    std::unique_ptr<IHldInspectable> i = InspectableOf(o);
    if (i != nullptr) ReadOnly = i->IsPropertyReadOnly(p.Name);
    return i != nullptr;
  };
  hooks.OnIsVisible = [](TObject& o, const TPropertyInfo& p, bool& Visible) {
    std::unique_ptr<IHldInspectable> i = InspectableOf(o);
    if (i != nullptr) Visible = i->IsPropertyVisible(p.Name);
    return i != nullptr;
  };
  hooks.OnSetValue = [&Window](TObject& o, const TPropertyInfo& p, const std::string& Value) {
    // InspectorSetValue may change the text while the hook's value is const, hence the copy. taken
    // starts as false, so a call cut short by an exception counts as not taken.
    std::string text = Value;
    bool taken = false;
    Guarded([&] { taken = Window.InspectorSetValue(o, p.Name, text); });
    return taken;
  };
  hooks.OnEditProperty = [](TObject& o, const TPropertyInfo& p, bool& PassOn) {
    std::unique_ptr<IHldInspectable> i = InspectableOf(o);
    return i != nullptr && i->EditProperty(p.Name, PassOn);
  };
  inspector.OnCallEditor = [&Window](const std::string& PropName) {
    Guarded([&] { Window.InspectorCallEditor(PropName); });
  };
  inspector.OnValueChanged = [&Window](const std::string&) { Window.SetModified(true); };
  inspector.OnExternalEditorEnabled = [&Window](const std::string& PropName, bool& Enabled) {
    TObject* shown = Window.ShownObject();
    if (shown == nullptr) return;
    std::unique_ptr<IHldInspectable> i = InspectableOf(*shown);
    bool has = false;
    if (i != nullptr) i->HasExternalEditor(PropName, has);
    // The project's answers name only the text fields, so the icon is added here. This has to
    // agree with InspectorCallEditor, which opens the icon dialog for the same property; with
    // nothing shown, Enabled keeps the value it came with.
    if (!has) has = PropName == "IconFile" && dynamic_cast<THldProject*>(shown) != nullptr;
    Enabled = has;
  };
}
