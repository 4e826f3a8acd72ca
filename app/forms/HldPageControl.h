// The page control of user forms and its tab sheets.  The pages come from
// the element; the data window creates the controls of each page inside its
// sheet.  The page control shows only enabled sheets, lets the data window
// refuse a page change (BeforeChangePage), and offers the language method
// ViewPage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldControlParts.h"
#include "platform/ui/StdControls.h"

class THldPageControl;

class THldTabSheet : public THldCaptioned<THldControl<TTabSheetBase>> {
public:
  explicit THldTabSheet(TComponent* AOwner);
  static std::string ElementTypeName() { return "TabSheet"; }

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override { return nullptr; }
  void ReadProperties(const THldMaskElement&) override {}
  void WriteProperties(THldMaskElement&) override {}
  std::string GetElementType() override { return ElementTypeName(); }
  THldFrameType GetFrameType() override { return THldFrameType::ftNone; }
  void SetFrameType(THldFrameType) override {}
  // The sheet's colour and its tab's.
  void SetColor(TColor Value) override;
  TColor GetColor() override;
  std::string GetEnableCondition() override { return FEnableCondition; }
  void SetEnableCondition(const std::string& Value) override { FEnableCondition = Value; }
  bool GetHldEnabled() override { return FHldEnabled; }
  void SetHldEnabled(bool Value) override { FHldEnabled = Value; }
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  uint8_t GetButtonType(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;

  // On: the sheet shows its parent's colour.
  void SetParentColor(bool Value);
  bool ParentColor() const { return FParentColor; }
  THldPageControl* PageControl() const;
  int32_t PageIndex() const;

private:
  std::string FEnableCondition;
  bool FHldEnabled = true;
  bool FParentColor = false;
  TColor FSheetColor = clDefault;
};

class THldPageControl : public THldControl<TPageControlBase> {
public:
  // Index: the new sheet's tab.
  using TBeforeChangePageEvent = std::function<void(TObject* Sender, int32_t NewTabIndex, bool& AllowChange)>;

  explicit THldPageControl(TComponent* AOwner);
  static std::string ElementTypeName() { return "PageControl"; }

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  void SetColor(TColor Value) override;
  TColor GetColor() override;
  void SetFont(const TFont& Value) override;
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  bool GetShowTabs() const { return !HideTabs(); }
  void SetShowTabs(bool Value) { SetHideTabs(!Value); }
  bool AlignClient() const { return FAlignClient; }
  // On: the control fills its parent's client area, anchored on all sides.
  void SetAlignClient(bool Value);
  // A new enabled sheet captioned "Seite n".
  THldTabSheet* AddPage();
  int32_t PageCount() const { return count(); }
  THldTabSheet* Page(int32_t Index) const;
  // Each acts only when there are pages and the target sheet is enabled.
  void ShowFirstPage();
  void ShowLastPage();
  void ShowNextPage();
  void ShowPrevPage();
  void ShowPage(int32_t Index);
  // ViewPage of the language: 0 nothing, -4 first, -3 previous, -2 next,
  // -1 last, n page n; the active page's number from 1, 0 for none.
  int32_t ViewPage(int32_t PageNo);
  // Only tab sheets may be placed in the control.
  bool AcceptsChild(QWidget* Child) const;

  TBeforeChangePageEvent BeforeChangePage;

protected:
  void childEvent(QChildEvent* Event) override;

private:
  void ShowEnabled(int32_t Index);
  void FreeSheets();
  bool FAlignClient = false;
};

// Enters the page control and the tab sheet in the class registry.
void RegisterPageControlClasses();
