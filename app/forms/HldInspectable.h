// What the object inspector asks of an object, and the delegate with the
// answers common to every form control (German names, frame types and
// anchors in German, value lists of actions, new procedures and the
// formula assistant, checks of the language name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldMaskControl.h"

class IHldInspectable {
public:
  virtual ~IHldInspectable() = default;
  // PassOn is True on entry; cleared when the object handled the property
  // fully.  True when the property changed.
  virtual bool EditProperty(const std::string& PropName, bool& PassOn) = 0;
  virtual bool HasExternalEditor(const std::string& PropName, bool& Has) = 0;
  virtual std::string GetDisplayName(const std::string& PropName) = 0;
  // 0 none, 1 drop-down list, 2 up-down, 3 dialog button.
  virtual uint8_t GetButtonType(const std::string& PropName) = 0;
  virtual void GetDisplayValue(const std::string& PropName, std::string& Text) = 0;
  // The caller owns the list.
  virtual std::unique_ptr<TStringList> GetValueList(const std::string& PropName) = 0;
  virtual bool IsPropertyVisible(const std::string& PropName) = 0;
  virtual bool IsPropertyReadOnly(const std::string& PropName) = 0;
  // True: applied or refused by the object; False: the inspector assigns.
  virtual bool SetPropertyValue(const std::string& PropName, const std::string& Value) = 0;
};

// What a control asks of the window that owns it (the data window).
class IHldFormHost {
public:
  virtual ~IHldFormHost() = default;
  // The text formats of the window's form.
  virtual int32_t TextFormatCount() = 0;
  virtual std::string TextFormatName(int32_t Index) = 0;
  // The window's data source, or null.
  virtual TDataSource* FormDataSource() = 0;
};

// The host that owns Control, or null.
IHldFormHost* FormHostOf(TComponent* Control);

// The data source a control works on: by default its form host's.  The
// controls' library installs the full search.
using TControlDataSourceFinder = TDataSource* (*)(TComponent* Control);
TDataSource* FindControlDataSource(TComponent* Control);
TControlDataSourceFinder SetControlDataSourceFinder(TControlDataSourceFinder Finder);

// German names.
std::string PropertyDisplayName(const std::string& PropName);
std::string FrameTypeDisplayName(THldFrameType Type);
// The frame type of an exact German name; false for any other text.
bool FrameTypeFromDisplayName(const std::string& Name, THldFrameType& Type);

class THldInspectableImpl : public TObject {
public:
  explicit THldInspectableImpl(THldControlProps& Control) : FControl(Control) {}

  bool EditProperty(const std::string& PropName, bool& PassOn);
  bool HasExternalEditor(const std::string& PropName, bool& Has);
  std::string GetDisplayName(const std::string& PropName) { return PropertyDisplayName(PropName); }
  uint8_t GetButtonType(const std::string& PropName);
  void GetDisplayValue(const std::string& PropName, std::string& Text);
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName);
  virtual bool IsPropertyVisible(const std::string& PropName);
  bool IsPropertyReadOnly(const std::string& PropName);
  bool SetPropertyValue(const std::string& PropName, const std::string& Value);

private:
  IHldMaskControl& Mask() { return *FControl.ControlInterface(); }
  bool SetLanguageName(const std::string& Value);
  THldControlProps& FControl;
};
