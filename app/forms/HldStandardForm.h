// The base of every window the main window opens as a child, and the record
// in which a window's place is kept from one run to the next.
//
// A standard form is created hidden; the main window fills its six hooks,
// applies the stored configuration and shows it.  Closing always frees it.
// Hooks run inside the steps of the form; what they raise passes to the
// caller of the step, which for the window system is the layer's guard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Forms.h"

class TStream;
class QWidget;
class TMenuItem;
namespace KdbDataSet {
class TKdbTable;
}

// Record: Name (str16), Kind (4), Open (1), Design (1), Left, Top, Width,
// Height (4 each, signed), little-endian.
class THldFormConfiguration {
public:
  virtual ~THldFormConfiguration() = default;
  virtual std::unique_ptr<THldFormConfiguration> Create() const;
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;

  std::string Name;
  int32_t Kind = 0;
  uint8_t Open = 0;
  uint8_t Design = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

class THldStandardForm : public TForm {
public:
  explicit THldStandardForm(TComponent* AOwner);
  ~THldStandardForm() override;

  // 4 a data window's form, 6 a job output preview, 7 a report preview,
  // 0 the data model; windows of kind 10 are not stored.
  int32_t WindowKind = 0;
  std::string ElementName;
  uint8_t DesignFlag = 0;
  bool UserMode = false;

  TNotifyEvent OnHostMDIActivate;
  TNotifyEvent OnHostClose;
  TCloseQueryEvent OnHostCloseQuery;
  TNotifyEvent OnHostMDIDeactivate;
  TNotifyEvent OnHostDestroy;
  TNotifyEvent OnHostShow;

  virtual QWidget* GetStatusBar() { return nullptr; }
  virtual QWidget* GetToolBar() { return nullptr; }
  virtual bool IsModified() { return false; }
  // 0 design mode; 1 and 2 the two user modes, in which UserMode is set.
  virtual void SetUserMode(int32_t Mode) { UserMode = Mode != 0; }
  virtual void EditorOptionsChanged() {}
  // The menu item whose submenu holds the window commands, or null.
  virtual TMenuItem* GetWindowMenu() { return nullptr; }
  virtual bool UsesTable(KdbDataSet::TKdbTable* Table) {
    (void)Table;
    return false;
  }
  virtual void Save() {}
  virtual std::unique_ptr<THldFormConfiguration> CreateConfiguration();
  // Name, kind and the open flag always; the bounds only in the normal state.
  virtual void StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag);
  // Takes the stored bounds in the normal state when width and height are
  // positive, kept within the area the window lives in.
  virtual void ApplyConfiguration(const THldFormConfiguration* Configuration);

  void DoMDIActivate(TForm* Activated) override;
  // Asks the window whether it may close, without closing it.
  bool QueryClose() { return CloseQuery(); }

protected:
  bool CloseQuery() override;
  void DoClose(TCloseAction& Action) override;
  void DoShow() override;
};
