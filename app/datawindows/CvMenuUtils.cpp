/*
 * Hands a callback down a menu tree and looks up items, actions and button images by Tag or
 * command name; a null menu, list or bar gives the same answer as a failed search.
 */
#include "app/datawindows/CvMenuUtils.h"

#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"

namespace {

void Walk(TMenuItem* Item, void* Param, const TcvMenuIterator::TCallback& Callback, void* Context,
          void* ParentResult) {
  void* result = Callback(Context, Item, Param, ParentResult);
  // Count() is asked again on each turn, after the callback has seen Item, so children that the
  // callback adds to Item are walked too.
  for (int32_t i = 0; i < Item->Count(); ++i) Walk(Item->Items(i), Param, Callback, Context, result);
}

}  // namespace

void TcvMenuIterator::Iterate(void* Param, const TCallback& Callback, void* Context) const {
  if (Root == nullptr || !Callback) return;
  Walk(Root, Param, Callback, Context, nullptr);
}

TMenuItem* TcvMenuUtils::FindMenuItem(const TMenu* Menu, int32_t Command) {
  return Menu == nullptr ? nullptr : Menu->FindItemByTag(Command);
}

TAction* TcvMenuUtils::FindAction(const TActionList* List, int32_t Command) {
  return List == nullptr ? nullptr : List->FindByTag(Command);
}

int32_t TcvMenuUtils::FindToolButtonImage(const TToolBar* Bar, int32_t Command) {
  if (Bar == nullptr) return -1;
  for (int32_t i = 0; i < Bar->ButtonCount(); ++i) {
    // The first match ends the search even when its ImageIndex is -1.
    if (Bar->Buttons(i).Tag == Command) return Bar->Buttons(i).ImageIndex;
  }
  return -1;
}

TcvUserAction* TcvMenuUtils::FindUserAction(const TActionList* List, const std::string& Name) {
  if (List == nullptr) return nullptr;
  for (int32_t i = 0; i < List->ActionCount(); ++i) {
    // The cast yields null for plain actions, which are passed over.
    auto* action = dynamic_cast<TcvUserAction*>(List->Actions(i));
    if (action != nullptr && action->Command() == Name) return action;
  }
  return nullptr;
}
