#include "app/forms/HldControlParts.h"

#include <QAbstractItemView>
#include <QPainter>

#include "language/values/UserStack.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

TComponent* CopyControlThroughElement(IHldMaskControl& Self, QWidget* SelfWidget, IHldMaskControl& Copy,
                                      QWidget* CopyWidget) {
  std::unique_ptr<THldMaskElement> element = Self.CreateElement();
  Self.WriteProperties(*element);
  if (CopyWidget->parentWidget() != SelfWidget->parentWidget()) CopyWidget->setParent(SelfWidget->parentWidget());
  Copy.ReadProperties(*element);
  return dynamic_cast<TComponent*>(&Copy);
}

std::unique_ptr<TStringList> DesignerMacroList(IHldMaskControl& Mask, TObject* Sender) {
  auto list = std::make_unique<TStringList>();
  if (TGetMacroListEvent fill = Mask.GetOnGetMacroList()) {
    TStringList* given = list.get();
    fill(Sender, given);
    if (given != list.get()) list.reset(given);
  }
  return list;
}

bool HandleMacroEntry(IHldMaskControl& Mask, TObject* Sender, const std::string& Value, const std::string& Word,
                      const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set) {
  if (Value == "<Neues Makro>") {
    std::string name = Mask.GetHldName() + Word;
    Set(name);
    if (TNewMacroEvent newMacro = Mask.GetOnNewMacro()) {
      newMacro(Sender, name);
      Set(name);
    }
    return true;
  }
  if (Value == "<Formel-Assistent>") {
    if (TEditFormulaEvent edit = Mask.GetOnEditFormula()) {
      std::u16string text = AnsiToWide(Get());
      if (edit(Sender, false, text)) Set(WideToAnsi(text));
    }
    return true;
  }
  return false;
}

bool EditTextWithDesigner(IHldMaskControl& Mask, TObject* Sender, bool& PassOn,
                          const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set) {
  PassOn = false;
  TEditTextEvent edit = Mask.GetOnEditText();
  if (!edit) return false;
  std::string text = Get();
  if (!edit(Sender, text)) return false;
  Set(text);
  return true;
}

bool CaptionMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                       const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set) {
  Status = 0;
  if (Member != 8) return false;
  if (Op == EasyOpRead)
    Call.SetText(0, AnsiToWide(Get()));
  else if (Op == EasyOpWrite)
    Set(WideToAnsi(Call.Text(2)));
  return true;
}

namespace {

const char* const AlignmentNamesUtf8[] = {"Linksbündig", "Zentriert", "Rechtsbündig"};

}  // namespace

std::string AlignmentDisplayName(TAlignment Alignment) {
  switch (Alignment) {
    case TAlignment::taLeftJustify: return Utf8ToAnsi(AlignmentNamesUtf8[0]);
    case TAlignment::taCenter: return Utf8ToAnsi(AlignmentNamesUtf8[1]);
    default: return Utf8ToAnsi(AlignmentNamesUtf8[2]);
  }
}

std::unique_ptr<TStringList> AlignmentNames() {
  auto list = std::make_unique<TStringList>();
  for (const char* name : AlignmentNamesUtf8) list->Add(Utf8ToAnsi(name));
  return list;
}

TAlignment AlignmentFromDisplayName(const std::string& Name) {
  if (Name == Utf8ToAnsi(AlignmentNamesUtf8[0])) return TAlignment::taLeftJustify;
  if (Name == Utf8ToAnsi(AlignmentNamesUtf8[1])) return TAlignment::taCenter;
  return TAlignment::taRightJustify;
}

bool IsGridParent(const QWidget* Parent) {
  if (Parent == nullptr) return false;
  if (qobject_cast<const QAbstractItemView*>(Parent) != nullptr) return true;
  if (qobject_cast<const QAbstractItemView*>(Parent->parentWidget()) != nullptr) return true;
  IHldMaskControl* mask = MaskControlOf(ComponentOf(const_cast<QWidget*>(Parent)));
  return mask != nullptr && mask->GetElementType() == "DataGrid";
}

int StyleBorderWidth(const THldEditStyle& Style) {
  switch (Style.BorderStyle) {
    case TEditBorderStyle::ebsNone: return 0;
    case TEditBorderStyle::ebsSingle:
    case TEditBorderStyle::ebsFlat:
    case TEditBorderStyle::ebsUltraFlat: return 1;
    default: return 2;
  }
}

void PaintStyleBorder(QPainter& Painter, const QRect& Rect, const THldEditStyle& Style, const QPalette& Palette) {
  QRect r = Rect.adjusted(0, 0, -1, -1);
  auto edge = [&](uint8_t Edge, const QColor& Color, int Inset) {
    if ((Style.Edges & Edge) == 0) return;
    Painter.setPen(Color);
    QRect in = r.adjusted(Inset, Inset, -Inset, -Inset);
    if (Edge == bLeft) Painter.drawLine(in.topLeft(), in.bottomLeft());
    if (Edge == bTop) Painter.drawLine(in.topLeft(), in.topRight());
    if (Edge == bRight) Painter.drawLine(in.topRight(), in.bottomRight());
    if (Edge == bBottom) Painter.drawLine(in.bottomLeft(), in.bottomRight());
  };
  auto box = [&](const QColor& TopLeft, const QColor& BottomRight, int Inset) {
    edge(bLeft, TopLeft, Inset);
    edge(bTop, TopLeft, Inset);
    edge(bRight, BottomRight, Inset);
    edge(bBottom, BottomRight, Inset);
  };
  QColor dark = Palette.color(QPalette::Dark), light = Palette.color(QPalette::Light);
  QColor text = Palette.color(QPalette::WindowText), shadow = Palette.color(QPalette::Shadow);
  switch (Style.BorderStyle) {
    case TEditBorderStyle::ebsNone: break;
    case TEditBorderStyle::ebsSingle: box(text, text, 0); break;
    case TEditBorderStyle::ebsThick:
      box(text, text, 0);
      box(text, text, 1);
      break;
    case TEditBorderStyle::ebsFlat: box(dark, dark, 0); break;
    case TEditBorderStyle::ebsUltraFlat: box(Palette.color(QPalette::Mid), Palette.color(QPalette::Mid), 0); break;
    default:
      box(dark, light, 0);
      box(shadow, Palette.color(QPalette::Midlight), 1);
      break;
  }
}
