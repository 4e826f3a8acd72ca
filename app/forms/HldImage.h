// The picture control of the forms: a picture or a sound of a blob column
// (a picture field), or a picture stored in the form or linked as a file
// (a logo).
//
// A blob provider reads the field's blob into the control's picture once
// per record: the picture's graphic is decoded there, never while
// painting, and the base keeps one scaled image.  Data that cannot be
// shown (a sound, a damaged picture) shows the provider's message picture
// and keeps its bytes, so that a post writes them back unchanged.
//
// The popup menu (only while a data field is set) is built in code; one
// update handler sets every item's state.  Paste, delete and load store
// through the provider and so need a data source: without one they do
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldLabels.h"
#include "app/forms/model/HldPictureData.h"
#include "platform/ui/ImageBase.h"

class TAction;
class TActionList;
class TKdbBlobInfoForm;
class TKdbBlobProvider;
class TPopupMenu;

KDB_DECLARE_EXCEPTION(EHldImage, Exception);

// How the picture is shown: at its own size, or fitted (proportionally).
enum TImageShowMode : int16_t { ismNormal = 0, ismProportional = 1, ismStretch = 2 };

// The commands of the popup menu, in menu order; the action's Tag.
enum class TImageCommand : int32_t { Cut = 1, Copy, Paste, Delete, Load, Save, Info, PlaySound, AdjustSize };

class THldImage : public THldControl<TImageBase> {
  using Base = THldControl<TImageBase>;

public:
  explicit THldImage(TComponent* AOwner);
  ~THldImage() override;

  static std::string ClassName() { return "THldImage"; }

  // --- Properties ---
  THldActionType ActionType() const { return FActionType; }
  void SetActionType(THldActionType Value) { FActionType = Value; }
  bool AllowExport() const { return FAllowExport; }
  void SetAllowExport(bool Value) { FAllowExport = Value; }
  // The provider's field name.  A name clears the picture and the file
  // name and attaches the popup menu; an empty one detaches it.
  const std::string& DataField() const;
  void SetDataField(const std::string& Value);
  // The picture file of a linked logo; a name clears a set data field.  The
  // file is not loaded here.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value);
  // ismStretch while the picture is shown proportionally, else ismNormal;
  // anything but ismNormal shows it proportionally.
  TImageShowMode ShowMode() const { return Proportional() ? ismStretch : ismNormal; }
  void SetShowMode(TImageShowMode Value);
  // The logo's picture is stored in the form.
  bool Embedded() const { return FEmbedded; }
  void SetEmbedded(bool Value) { FEmbedded = Value; }

  TKdbBlobProvider& Provider() const { return *FProvider; }
  // The popup menu while a data field is set; null otherwise.
  TPopupMenu* PopupMenu() const { return FPopupAttached ? FPopupMenu : nullptr; }
  TAction* Action(TImageCommand Command) const;
  void UpdateAction(TAction& Action);
  void UpdateActions();
  // Runs a command as its menu item does (when its action is enabled).
  bool Execute(TImageCommand Command);
  // No data source, or one that edits automatically, or its dataset is
  // inserting a record.
  bool IsEditable() const;
  // The blob information window while it is open.
  TKdbBlobInfoForm* InfoForm() const { return FInfoForm; }

  // Shows the picture in the shared full-screen window, modally, paging
  // through the records of the provider's dataset.
  void ShowFullscreen();

  // --- IHldMaskControl ---
  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "Image"; }
  std::string GetDataField() override { return DataField(); }
  void SetDataSource(TDataSource* Source) override;
  std::string GetQualifiedFieldName() override;
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  TColor GetColor() override;
  void SetColor(TColor Value) override;
  bool GetEnableNewOnly() override { return FEnableNewOnly; }
  void SetEnableNewOnly(bool Value) override { FEnableNewOnly = Value; }
  std::string GetEnableCondition() override { return FEnableCondition; }
  void SetEnableCondition(const std::string& Value) override { FEnableCondition = Value; }
  std::string GetOnChangeAction() override { return FOnChangeAction; }
  void SetOnChangeAction(const std::string& Value) override { FOnChangeAction = Value; }
  std::string GetOnClickAction() override { return FOnClickAction; }
  void SetOnClickAction(const std::string& Value) override;
  std::string GetOnDblClickAction() override { return FOnDblClickAction; }
  void SetOnDblClickAction(const std::string& Value) override { FOnDblClickAction = Value; }
  std::string GetOnEnterAction() override { return FOnEnterAction; }
  void SetOnEnterAction(const std::string& Value) override { FOnEnterAction = Value; }
  std::string GetOnExitAction() override { return FOnExitAction; }
  void SetOnExitAction(const std::string& Value) override { FOnExitAction = Value; }
  // Members 1 to 7 are every control's; 16 is FileName.
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  // --- IHldInspectable ---
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void BuildPopupMenu();
  void RunCommand(TImageCommand Command);
  void CopyToClipboard();
  void DeleteData();
  void Paste();
  void Load();
  void Save();
  void ShowInfo();
  // Stores Bytes as the blob through the provider.
  void StoreBytes(const std::string& Bytes);
  // Lets the dataset take the provider's new blob into its record.
  void UpdateDataSetRecord();
  // The logo's picture from the element's bytes; data no class shows keeps
  // its bytes and shows the provider's message picture.
  void ShowLogoData(const THldPictureData& Data);
  // The logo's picture as the element stores it.
  THldPictureData LogoData() const;
  // Member 16, write.
  int16_t LoadFileMember(const std::string& Name);

  std::unique_ptr<TKdbBlobProvider> FProvider;
  TActionList* FActions = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  bool FPopupAttached = false;
  TKdbBlobInfoForm* FInfoForm = nullptr;
  THldActionType FActionType = THldActionType::atMacro;
  bool FAllowExport = false;
  bool FEmbedded = false;
  bool FParentColor = false;
  bool FEnableNewOnly = false;
  std::string FFileName, FEnableCondition;
  std::string FOnChangeAction, FOnClickAction, FOnDblClickAction, FOnEnterAction, FOnExitAction;
  // An embedded logo that no graphic class shows, kept to be written back.
  THldPictureData FUnshownLogo;
};

// Registers THldImage with the factory's class registry.
void RegisterHldImageClasses();
