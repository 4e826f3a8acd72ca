/*
 * Implements a tabbed page control and its sheets, which are built from a form element and written
 * back to one. ReadProperties drops the present sheets, applies the control's own settings and
 * then makes one sheet for each stored page through AddPage; WriteProperties walks the sheets in
 * tab order. A sheet finds its control by climbing its parent widgets, takes its colour from there
 * if told to, and reports its tab colour back. The Show methods and ViewPage end in ShowEnabled,
 * which leaves the current page alone if the wanted one is missing or disabled.
 */
#include "app/forms/HldPageControl.h"

#include <QChildEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>

#include "app/forms/HldControlParts.h"
#include "app/forms/HldFrames.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/UiGraphics.h"

namespace {

// The colour a widget shows: its own background, or its parent's.
TColor ShownColor(const QWidget* Widget) {
  return QColorToColor(Widget->palette().color(Widget->backgroundRole()));
}

}  // namespace

// --- THldTabSheet ---

THldTabSheet::THldTabSheet(TComponent* AOwner) : THldCaptioned<THldControl<TTabSheetBase>>(AOwner) {}

TComponent* THldTabSheet::Clone(TComponent* Owner) {
  auto* copy = new THldTabSheet(Owner);
  if (copy->parentWidget() != parentWidget()) copy->setParent(parentWidget());
  return copy;
}

// Gives null while the sheet is in no page control, so callers have to test the result; PageIndex
// gives -1 then.
THldPageControl* THldTabSheet::PageControl() const {
  // A sheet sits in the page control's page stack.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* pages = dynamic_cast<THldPageControl*>(w)) return pages;
  return nullptr;
}

int32_t THldTabSheet::PageIndex() const {
  THldPageControl* pages = PageControl();
  return pages != nullptr ? pages->indexOf(const_cast<THldTabSheet*>(this)) : -1;
}

// The value is kept even while the parent's colour is in use, so that switching that off can bring
// it back. Only the colours shown on the sheet and its tab fall back to clDefault.
void THldTabSheet::SetColor(TColor Value) {
  FSheetColor = Value;
  TWidgetComponent<TTabSheetBase>::SetColor(FParentColor ? clDefault : Value);
  if (THldPageControl* pages = PageControl()) pages->SetTabColor(this, FParentColor ? clDefault : Value);
}

TColor THldTabSheet::GetColor() {
  if (!FParentColor) return FSheetColor;
  THldPageControl* pages = PageControl();
  return pages != nullptr ? pages->GetColor() : ShownColor(this);
}

void THldTabSheet::SetParentColor(bool Value) {
  FParentColor = Value;
  // Setting the kept colour again applies the new flag to both the sheet and its tab.
  SetColor(FSheetColor);
}

void THldTabSheet::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  CaptionMemberCall(Op, Member, Status, Call, [this] { return Caption(); },
                    [this](const std::string& V) { SetCaption(V); });
}

uint8_t THldTabSheet::GetButtonType(const std::string& PropName) {
  if (PropName == "Caption") return 3;
  return THldControl::GetButtonType(PropName);
}

bool THldTabSheet::IsPropertyVisible(const std::string& PropName) {
  // The two lists overrule the base class; a name in neither is left to it.
  if (IsOneOf(PropName, {"Caption", "PageIndex", "EnableCondition"})) return true;
  if (IsOneOf(PropName, {"HldName", "FrameType", "Font", "Top", "Left", "Width", "Visible", "Height"})) return false;
  return THldControl::IsPropertyVisible(PropName);
}

// --- THldPageControl ---

THldPageControl::THldPageControl(TComponent* AOwner) : THldControl<TPageControlBase>(AOwner) {
  // BeforeChangePage is looked up at each change, so it can be set or replaced at any time after
  // construction. Without a handler Allow stays as it came in.
  OnPageChanging = [this](int32_t NewIndex, bool& Allow) {
    if (BeforeChangePage) BeforeChangePage(this, NewIndex, Allow);
  };
}

TComponent* THldPageControl::Clone(TComponent* Owner) {
  auto* copy = new THldPageControl(Owner);
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldPageControl::CreateElement() {
  return std::make_unique<THldPageControlElement>();
}

// Gives null for an index without a page and for a page that is not a THldTabSheet, so loops over
// the pages test the result.
THldTabSheet* THldPageControl::Page(int32_t Index) const { return dynamic_cast<THldTabSheet*>(widget(Index)); }

// Besides sheets, the stack and the tab bar that the tab widget creates for itself have to pass,
// or the control would throw out its own parts.
bool THldPageControl::AcceptsChild(QWidget* Child) const {
  return dynamic_cast<THldTabSheet*>(Child) != nullptr || qobject_cast<QStackedWidget*>(Child) != nullptr ||
         qobject_cast<QTabBar*>(Child) != nullptr;
}

void THldPageControl::childEvent(QChildEvent* Event) {
  TPageControlBase::childEvent(Event);
  if (Event->type() != QEvent::ChildAdded || !Event->child()->isWidgetType()) return;
  auto* child = static_cast<QWidget*>(Event->child());
  if (AcceptsChild(child)) return;
  // Another control is taken out again once its placing has ended.
  QPointer<QWidget> refused(child);
  QMetaObject::invokeMethod(
      this,
      [this, refused] {
        if (refused != nullptr && refused->parentWidget() == this) refused->setParent(nullptr);
      },
      Qt::QueuedConnection);
}

// The bounds fill the parent once, and the four anchors keep it filled when the parent is resized.
// Switching the value off, or setting it without a parent, only records it and leaves bounds and
// anchors as they are.
void THldPageControl::SetAlignClient(bool Value) {
  FAlignClient = Value;
  if (!Value || parentWidget() == nullptr) return;
  QRect client = parentWidget()->contentsRect();
  SetBounds(0, 0, client.width(), client.height());
  SetAnchors({TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom});
}

THldTabSheet* THldPageControl::AddPage() {
  auto* sheet = new THldTabSheet(Owner());
  // The sheet is added before it is named, so its index and count() below already include it.
  addTab(sheet, QString());
  sheet->SetFont(GetFont());
  std::string base = GetHldName() + "TabSheet";
  int32_t n = indexOf(sheet);
  // Repeats until a whole round finds no sheet with the candidate name, ignoring case. For a
  // control named P and a new sheet at index 2, PTabSheet2 is tried; if another sheet has that
  // name, n becomes 3 and PTabSheet3 is compared with all pages again.
  for (bool equal = true; equal;) {
    equal = false;
    QString candidate = AnsiToQString(base + std::to_string(n));
    for (int32_t i = 0; i < count(); ++i) {
      THldTabSheet* other = Page(i);
      if (other != nullptr && candidate.compare(AnsiToQString(other->Name()), Qt::CaseInsensitive) == 0) {
        ++n;
        equal = true;
      }
    }
  }
  sheet->SetHldName(base + std::to_string(n));
  // The caption uses the number of pages and not n, so the first page reads "Seite 1" while its
  // name ends in 0.
  sheet->SetCaption(Format(Utf8ToAnsi("Seite %d"), {count()}));
  return sheet;
}

// Deletes the sheets themselves and not just their tabs, so no pointer to a page may be kept
// across ReadProperties.
void THldPageControl::FreeSheets() {
  while (count() > 0) {
    QWidget* last = widget(count() - 1);
    RemovePage(last);
    delete last;
  }
}

void THldPageControl::ReadProperties(const THldMaskElement& Element) {
  FreeSheets();
  ReadCommonProperties(*this, Element);
  bool transparent = false;
  TColor color = ColorCodeToColor(Element.Color, transparent);
  TWidgetComponent<TPageControlBase>::SetColor(transparent ? clDefault : color);
  SetColor(color);
  auto* pages = dynamic_cast<const THldPageControlElement*>(&Element);
  if (pages != nullptr) {
    SetShowTabs(pages->ShowTabs != 0);
    SetAlignClient(pages->AlignClient != 0);
  }
  // The font has to be set before the pages are made, because AddPage hands the control's present
  // font to each new sheet.
  SetFontNo(Element.FontNo);
  // An element of another class gives only the common settings; the old sheets are gone by now and
  // no new ones are made.
  if (pages == nullptr) return;
  for (const auto& page : pages->Pages) {
    THldTabSheet* sheet = AddPage();
    sheet->SetCaption(page->Caption);
    bool parentColor = false;
    TColor sheetColor = ColorCodeToColor(page->Color, parentColor);
    // The sheet keeps this colour even if the page uses its parent's; SetParentColor below settles
    // which of the two is shown.
    sheet->SetColor(sheetColor);
    sheet->SetEnableCondition(page->EnableCondition);
    sheet->SetParentColor(parentColor);
  }
  setCurrentIndex(count() > 0 ? 0 : -1);
}

void THldPageControl::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.Color = GetColor();
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  auto* pages = dynamic_cast<THldPageControlElement*>(&Element);
  // The pages are appended to those already in the element, so it should come in without any.
  if (pages == nullptr) return;
  // True is written as -1 here and as 1 for AlignClient; ReadProperties only tests both against 0.
  pages->ShowTabs = GetShowTabs() ? -1 : 0;
  pages->AlignClient = FAlignClient ? 1 : 0;
  for (int32_t i = 0; i < count(); ++i) {
    THldTabSheet* sheet = Page(i);
    if (sheet == nullptr) continue;
    auto page = std::make_unique<THldMaskPage>();
    page->Caption = sheet->Caption();
    page->Color = sheet->GetColor();
    page->EnableCondition = sheet->GetEnableCondition();
    pages->Pages.push_back(std::move(page));
  }
}

void THldPageControl::SetColor(TColor Value) { TWidgetComponent<TPageControlBase>::SetColor(Value); }

// clDefault and clNone stand for no colour of its own. The palette's colour is given then, so a
// sheet that uses its parent's colour gets one that can be painted.
TColor THldPageControl::GetColor() {
  TColor own = TWidgetComponent<TPageControlBase>::Color();
  return own == clDefault || own == clNone ? ShownColor(this) : own;
}

void THldPageControl::SetFont(const TFont& Value) {
  THldControl::SetFont(Value);
  SetTabTextColor(Value.Color);
}

THldFrameType THldPageControl::GetFrameType() { return FrameTypeFromLook(LookKind()); }

void THldPageControl::SetFrameType(THldFrameType Value) {
  TLookAndFeelKind kind;
  bool native = true;
  LookFromFrameType(Value, kind, native);
  SetLook(kind, native);
}

// A refused index changes nothing and is not reported. The search does not go on to the next
// enabled page: with the second page disabled, ShowNextPage stays on the first. The index -1 that
// ShowLastPage passes for an empty control is caught here too.
void THldPageControl::ShowEnabled(int32_t Index) {
  if (count() == 0 || Index < 0 || Index >= count()) return;
  THldTabSheet* sheet = Page(Index);
  if (sheet == nullptr || !sheet->GetHldEnabled()) return;
  setCurrentIndex(Index);
}

void THldPageControl::ShowFirstPage() { ShowEnabled(0); }
void THldPageControl::ShowLastPage() { ShowEnabled(count() - 1); }

void THldPageControl::ShowNextPage() {
  if (currentIndex() < count() - 1) ShowEnabled(currentIndex() + 1);
}

void THldPageControl::ShowPrevPage() {
  if (currentIndex() > 0) ShowEnabled(currentIndex() - 1);
}

void THldPageControl::ShowPage(int32_t Index) { ShowEnabled(Index); }

// Numbers from 1 name a page, 0 only asks, and -4 to -1 go to the first, previous, next and last
// page. The result is the page current afterwards, counted from 1, so a refused move gives the old
// number and an empty control gives 0. With three enabled pages, 2 shows index 1 and returns 2,
// while 5 changes nothing.
int32_t THldPageControl::ViewPage(int32_t PageNo) {
  switch (PageNo) {
    case 0: break;
    case -4: ShowFirstPage(); break;
    case -3: ShowPrevPage(); break;
    case -2: ShowNextPage(); break;
    case -1: ShowLastPage(); break;
    default: {
      // Page numbers count from 1; the lowest integer has no page before it.
      int64_t index = int64_t(PageNo) - 1;
      if (index >= 0 && index < count()) ShowPage(static_cast<int32_t>(index));
      break;
    }
  }
  return currentIndex() + 1;
}

void THldPageControl::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                                     uint8_t Flags) {
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  Status = 0;
  if (Member != 14) return;
  // The page number comes from slot 2 of the call, and the page current afterwards goes back in
  // slot 0.
  Call.SetInt64(0, ViewPage(static_cast<int32_t>(Call.Int64(2))));
}

void THldPageControl::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "FrameType")
    Text = LookFrameTypeDisplayName(GetFrameType());
  else
    THldControl::GetDisplayValue(PropName, Text);
}

// The names offered here have to be the ones that SetPropertyValue turns back into a frame type
// and GetDisplayValue shows, so the three change together.
std::unique_ptr<TStringList> THldPageControl::GetValueList(const std::string& PropName) {
  if (PropName == "FrameType") return LookFrameTypeNames();
  return THldControl::GetValueList(PropName);
}

uint8_t THldPageControl::GetButtonType(const std::string& PropName) {
  if (PropName == "ShowTabs") return 1;
  return THldControl::GetButtonType(PropName);
}

bool THldPageControl::IsPropertyVisible(const std::string& PropName) {
  return PropName == "ShowTabs" || PropName == "AlignClient" || THldControl::IsPropertyVisible(PropName);
}

bool THldPageControl::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName != "FrameType") return THldControl::SetPropertyValue(PropName, Value);
  SetFrameType(LookFrameTypeFromDisplayName(Value));
  return true;
}

// Has to run before the factory is asked for either class by name.
void RegisterPageControlClasses() {
  RegisterMaskControlClass("THldPageControl",
                           [](const THldControlCreateArgs& Args) { return new THldPageControl(Args.Owner); });
  RegisterMaskControlClass("THldTabSheet",
                           [](const THldControlCreateArgs& Args) { return new THldTabSheet(Args.Owner); });
}
