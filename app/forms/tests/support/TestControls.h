// Doubles of the form controls and of the window that hosts them: one
// control class that stands for every class name of the factory, and a form
// host with text formats and a data source.
#pragma once

#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldInspectable.h"
#include "app/forms/HldStandardForm.h"

class TTestControl : public THldControl<QFrame> {
public:
  // ClassName: the class it stands for ("THldEdit"); LanguageClass: its
  // language class ("Edit").
  TTestControl(TComponent* AOwner, std::string ClassName, std::string LanguageClass, uint32_t Traits = 0);

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  void RegisterEasyObject(TKdbEasyScripting*) override {}
  void UnregisterEasyObject(TKdbEasyScripting*) override {}
  std::string GetElementType() override { return LanguageClass; }
  void SetDataSource(TDataSource* Source) override { DataSource = Source; }

  // The eight text properties, kept for the inspector's tests.
  std::string GetEnableCondition() override { return EnableCondition; }
  void SetEnableCondition(const std::string& V) override { EnableCondition = V; }
  std::string GetPreset() override { return Preset; }
  void SetPreset(const std::string& V) override { Preset = V; }
  std::string GetConstraint() override { return Constraint; }
  void SetConstraint(const std::string& V) override { Constraint = V; }
  std::string GetOnChangeAction() override { return ChangeAction; }
  void SetOnChangeAction(const std::string& V) override { ChangeAction = V; }
  std::string GetOnClickAction() override { return ClickAction; }
  void SetOnClickAction(const std::string& V) override { ClickAction = V; }
  std::string GetOnDblClickAction() override { return DblClickAction; }
  void SetOnDblClickAction(const std::string& V) override { DblClickAction = V; }
  std::string GetOnEnterAction() override { return EnterAction; }
  void SetOnEnterAction(const std::string& V) override { EnterAction = V; }
  std::string GetOnExitAction() override { return ExitAction; }
  void SetOnExitAction(const std::string& V) override { ExitAction = V; }

  std::string ClassName;
  std::string LanguageClass;
  uint32_t Traits;
  bool MultiLine = false;
  TDataSource* DataSource = nullptr;
  // The element type code read, and the element's own fields for a few kinds.
  int16_t ReadType = 0;
  std::string Caption;
  // ReadProperties raises Exception with this message when it is set.
  std::string ReadFailure;
  std::string EnableCondition, Preset, Constraint, ChangeAction, ClickAction, DblClickAction, EnterAction,
      ExitAction;
};

// A plain control of a language class (no factory class name).
TTestControl* NewTestControl(TComponent* Owner, const std::string& LanguageClass, uint32_t Traits = 0);

// Registers every class name of the factory with TTestControl; with a
// ReadFailure text every control made raises it while reading its element.
void RegisterTestControlClasses(const std::string& ReadFailure = "");
void UnregisterTestControlClasses();

class TTestFormHost : public THldStandardForm, public IHldFormHost {
public:
  explicit TTestFormHost(TComponent* AOwner) : THldStandardForm(AOwner) {}
  int32_t TextFormatCount() override { return static_cast<int32_t>(Formats.size()); }
  std::string TextFormatName(int32_t Index) override { return Formats.at(Index); }
  TDataSource* FormDataSource() override { return DataSource; }

  std::vector<std::string> Formats;
  TDataSource* DataSource = nullptr;
};
