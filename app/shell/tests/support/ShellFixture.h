// The main window's test fixture: settings and registry in scratch
// folders, scripted boxes, element windows of our own registered by kind,
// and a small project on disk ("Kunden" with the family "Kunde", its form
// "Kunde", module "Modul", job "Liste" and report "Bericht").
#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldStandardForm.h"
#include "app/forms/tests/support/TestDataWindow.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/ui/tests/support/UiFixture.h"

class TToolBar;
class TStatusBar;
class THldProject;

// An element window with a tool bar and a status bar of its own.
class TTestElementWindow : public THldStandardForm {
public:
  explicit TTestElementWindow(TComponent* AOwner, bool WithBars = true);
  QWidget* GetStatusBar() override;
  QWidget* GetToolBar() override;

  TToolBar* Bar = nullptr;
  TStatusBar* Status = nullptr;
};

// A data window over the data window double.
class TTestDataForm : public THldStandardForm, public TTestDataWindow {
public:
  explicit TTestDataForm(TComponent* AOwner);
  uint8_t ModalState() const override { return Modal; }
  // Opens the primary table too when OpenTable is set.
  void OpenTables() override;
  // Whether Table is this window's primary table.
  bool UsesTable(KdbDataSet::TKdbTable* Table) override;
  uint8_t Modal = 0;
  bool OpenTable = false;
};

// A project window whose images are squares of a colour of their own
// (ImageColor), with an inspector, and that keeps who gets its events.
class TTestProjectWindow : public IHldProjectWindow {
public:
  explicit TTestProjectWindow(TComponent* Owner);
  ~TTestProjectWindow() override;
  static QColor ImageColor(int32_t Index);

  QWidget* Widget() override { return FWidget; }
  void SetProject(THldProject* Project) override { this->Project = Project; }
  void SetDatabase(KdbDataSet::TKdbDatabase*) override {}
  bool Modified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  bool HasNode(const std::string& CompleteName, int32_t Kind) override;
  void SetInspectorHeight(int32_t Height) override { FInspectorHeight = Height; }
  int32_t InspectorHeight() const override { return FInspectorHeight; }
  QIcon Image(int32_t Index) const override;
  TInspector* Inspector() override { return FInspector.get(); }
  void SetInspectorEvents(IHldDesignWindow* Designer) override { EventsTarget = Designer; }

  THldProject* Project = nullptr;
  IHldDesignWindow* EventsTarget = nullptr;

private:
  QPointer<QWidget> FWidget;
  std::unique_ptr<TInspector> FInspector;
  bool FModified = false;
  int32_t FInspectorHeight = 240;
};

// A main window whose opening of projects is recorded: it takes a new
// project named after the file.
class TTestFrame : public THldFrame {
public:
  explicit TTestFrame(TComponent* AOwner) : THldFrame(AOwner) {}
  bool OpenProject(const std::string& FileName, const std::string& Password, uint32_t Key) override;
  std::vector<std::string> Opened;
};

// Sets the environment variable Name, keeping whether it was set and its
// old value; RestoreVariable puts that back.
void SetVariable(const char* Name, const std::string& Value, bool& Had, std::string& Old);
void RestoreVariable(const char* Name, bool Had, const std::string& Old);

class ShellFixture : public UiFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  // The scratch folder with a trailing "/".
  const std::string& Scratch() const { return FScratch; }
  // A file in the scratch folder with Text.
  std::string WriteFile(const std::string& Name, const std::string& Text);
  std::string ReadFile(const std::string& Path) const;
  // The settings file the frames of this program use.
  std::string SettingsFile() const;
  void WriteSettings(const std::string& Text);

  // A frame as the main form (hidden); freed by TearDown.
  TTestFrame* MakeFrame();
  // A frame with the project on disk, shown.
  TTestFrame* MakeShownFrame();
  // The project on disk, given to Frame; the form "Kunde" has a file.
  THldProject* GiveProject(THldFrame* Frame);
  // A registered test window of kind Kind.
  TTestElementWindow* ShowTestWindow(THldFrame* Frame, const std::string& Name, int32_t Kind = wkModule,
                                     bool Design = false);

  std::vector<TTestDataForm*> DataForms;
  // Called with each data window the registry makes (forms and tables).
  std::function<void(TTestDataForm&)> OnDataForm;

private:
  std::string FScratch;
  std::string FOldData, FOldConfig;
  bool FHadData = false, FHadConfig = false;
};
