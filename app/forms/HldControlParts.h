// Pieces that the label, frame, line, timer, button and page-control
// classes share: copying a control through an element, the inspector's
// procedure entries and caption editor, the German alignment names, and
// the test whether a control stands in a grid.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldMaskElement.h"
#include "platform/ui/StdControls.h"

class TAction;
class TActionList;
class TPopupMenu;
class TStringList;
struct TUserStack;

// One item of a popup menu built in code: its command (the action's Tag;
// 0 for a separator), its caption (UTF-8) and shortcut.
struct TCommandMenuRow {
  int32_t Command;
  const char* Caption;
  uint16_t ShortCut = 0;
};
// A popup menu owned by Owner with one item per row, each bound to a new
// action of Actions (made, owned by Owner) whose OnExecute runs Run with
// the command; Prepare may set each action's update handler.
TPopupMenu* BuildCommandMenu(TComponent* Owner, std::span<const TCommandMenuRow> Rows, TActionList*& Actions,
                             const std::function<void(int32_t Command)>& Run,
                             const std::function<void(TAction& Action)>& Prepare = nullptr);

// True when Name is one of Names: the inspector's tests of property names.
bool IsOneOf(const std::string& Name, std::initializer_list<const char*> Names);

// Copy (a new control of Self's class) takes Self's properties through a
// new element and Self's parent; returns Copy.
TComponent* CopyControlThroughElement(IHldMaskControl& Self, QWidget* SelfWidget, IHldMaskControl& Copy,
                                      QWidget* CopyWidget);

// The list of procedures the designer offers (OnGetMacroList with Sender),
// or an empty list without the callback.
std::unique_ptr<TStringList> DesignerMacroList(IHldMaskControl& Mask, TObject* Sender);

// The entries "<Neues Makro>" and "<Formel-Assistent>" of a procedure or
// formula property: true when Value was one of them.  A new procedure is
// named the language name followed by Word.
bool HandleMacroEntry(IHldMaskControl& Mask, TObject* Sender, const std::string& Value, const std::string& Word,
                      const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set);

// Runs the designer's text editor on a text; PassOn is cleared.  True when
// the text was accepted and set.
bool EditTextWithDesigner(IHldMaskControl& Mask, TObject* Sender, bool& PassOn,
                          const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set);

// Member 8 as the caption of a control: status 0; true when Member was 8.
bool CaptionMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                       const std::function<std::string()>& Get, const std::function<void(const std::string&)>& Set);

// A control whose Caption row opens the designer's text editor.  Base
// has Caption() and SetCaption(text).
template <class Base>
class THldCaptioned : public Base {
public:
  using Base::Base;
  bool EditProperty(const std::string& PropName, bool& PassOn) override {
    if (PropName != "Caption") return Base::EditProperty(PropName, PassOn);
    return EditTextWithDesigner(
        *this, this, PassOn, [this] { return this->Caption(); },
        [this](const std::string& Value) { this->SetCaption(Value); });
  }
  bool HasExternalEditor(const std::string& PropName, bool& Has) override {
    if (PropName != "Caption") return Base::HasExternalEditor(PropName, Has);
    Has = true;
    return true;
  }
};

// "Linksbündig", "Zentriert", "Rechtsbündig" (Windows-1252).
std::string AlignmentDisplayName(TAlignment Alignment);
std::unique_ptr<TStringList> AlignmentNames();
// "Linksbündig" left, "Zentriert" centre, any other text right.
TAlignment AlignmentFromDisplayName(const std::string& Name);

// Parent is a grid (an item view or its viewport, or a data grid control).
bool IsGridParent(const QWidget* Parent);
