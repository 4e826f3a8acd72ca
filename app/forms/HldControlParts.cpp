/*
 * Gives control classes shared steps that hold no state of their own. A caller hands in its mask
 * control together with Get and Set callbacks, so one routine serves properties that are stored in
 * different ways. The designer's events are fetched at each call, and an event that is not set is
 * an ordinary case with a defined result. Alignment texts all come from one table, and menus built
 * here route each command back through a single callback.
 */
#include "app/forms/HldControlParts.h"

#include <QAbstractItemView>

#include "language/values/UserStack.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Menus.h"

bool IsOneOf(const std::string& Name, std::initializer_list<const char*> Names) {
  for (const char* n : Names)
    if (Name == n) return true;
  return false;
}

TComponent* CopyControlThroughElement(IHldMaskControl& Self, QWidget* SelfWidget, IHldMaskControl& Copy,
                                      QWidget* CopyWidget) {
  std::unique_ptr<THldMaskElement> element = Self.CreateElement();
  Self.WriteProperties(*element);
  // QWidget::setParent hides the widget, so it is skipped when the parent is already right. It
  // comes before ReadProperties, which then works on a copy standing in its final place.
  if (CopyWidget->parentWidget() != SelfWidget->parentWidget()) CopyWidget->setParent(SelfWidget->parentWidget());
  Copy.ReadProperties(*element);
  return dynamic_cast<TComponent*>(&Copy);
}

std::unique_ptr<TStringList> DesignerMacroList(IHldMaskControl& Mask, TObject* Sender) {
  auto list = std::make_unique<TStringList>();
  if (TGetMacroListEvent fill = Mask.GetOnGetMacroList()) {
    // The handler may put another list into the pointer. The function then owns that one and frees
    // its own; a handler that sets null makes the result null.
    TStringList* given = list.get();
    fill(Sender, given);
    if (given != list.get()) list.reset(given);
  }
  return list;
}

bool HandleMacroEntry(IHldMaskControl& Mask, TObject* Sender, const std::string& Value, const std::string& Word,
                      const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set) {
  if (Value == "<Neues Makro>") {
    // With the language name "Start" and the word "Click" the property becomes "StartClick". Set
    // runs before the event, so the name is already stored while the handler runs, and again after
    // it with whatever the handler left in name.
    std::string name = Mask.GetHldName() + Word;
    Set(name);
    if (TNewMacroEvent newMacro = Mask.GetOnNewMacro()) {
      newMacro(Sender, name);
      Set(name);
    }
    return true;
  }
  // The entry counts as handled even without an event or when the editor declines; the property
  // then keeps its old formula.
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
  // Cleared before the first early return, so a refused or missing editor leaves it false too.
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
  // Status is cleared even for members that are then refused. A value read goes to slot 0, a value
  // to write comes from slot 2.
  Status = 0;
  if (Member != 8) return false;
  if (Op == EasyOpRead)
    Call.SetText(0, AnsiToWide(Get()));
  else if (Op == EasyOpWrite)
    Set(WideToAnsi(Call.Text(2)));
  return true;
}

namespace {

// The order left, centre, right is fixed: the functions below pick entries by index.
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
  // The table is UTF-8, where "ü" takes two bytes, while Name has one byte for it. Without the
  // conversion "Linksbündig" would never match and would fall through to right.
  if (Name == Utf8ToAnsi(AlignmentNamesUtf8[0])) return TAlignment::taLeftJustify;
  if (Name == Utf8ToAnsi(AlignmentNamesUtf8[1])) return TAlignment::taCenter;
  return TAlignment::taRightJustify;
}

bool IsGridParent(const QWidget* Parent) {
  if (Parent == nullptr) return false;
  if (qobject_cast<const QAbstractItemView*>(Parent) != nullptr) return true;
  // Editors of an item view are children of its viewport, so the view itself is one level further
  // up.
  if (qobject_cast<const QAbstractItemView*>(Parent->parentWidget()) != nullptr) return true;
  IHldMaskControl* mask = MaskControlOf(ComponentOf(const_cast<QWidget*>(Parent)));
  return mask != nullptr && mask->GetElementType() == "DataGrid";
}

TPopupMenu* BuildCommandMenu(TComponent* Owner, std::span<const TCommandMenuRow> Rows, TActionList*& Actions,
                             const std::function<void(int32_t Command)>& Run,
                             const std::function<void(TAction& Action)>& Prepare) {
  Actions = new TActionList(Owner);
  auto* menu = new TPopupMenu(Owner);
  for (const TCommandMenuRow& row : Rows) {
    auto* item = new TMenuItem(menu);
    // Command 0 gives a separator without an action, so Prepare is not called for it.
    if (row.Command == 0) {
      item->SetCaption("-");
    } else {
      auto* action = new TAction(Actions);
      action->SetCaption(Utf8ToAnsi(row.Caption));
      action->SetTag(row.Command);
      if (row.ShortCut != 0) action->SetShortCut(row.ShortCut);
      // Run and the command are captured by value, because the action outlives both the parameter
      // and the row.
      action->OnExecute = [Run, command = row.Command](TObject*) { Run(command); };
      // Prepare sees the finished action and may override what was set above, before the menu item
      // is linked to it.
      if (Prepare) Prepare(*action);
      item->SetAction(action);
    }
    menu->Items()->Add(item);
  }
  return menu;
}
