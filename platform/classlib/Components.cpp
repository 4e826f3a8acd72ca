// Persistent objects and components: assignment, ownership, names, states
// and free notification; see Components.h.
#include "platform/classlib/Components.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <typeinfo>

#include "platform/classlib/Classes.h"

// Demangles the name of the object's run-time class and keeps what follows the last "::", so
// "(anonymous namespace)::TPoint" comes out as "TPoint". When demangling fails, the mangled name
// takes its place.
std::string ClassNameOf(const TObject& Object) {
  const char* mangled = typeid(Object).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the holder must release it with free and
  // not with delete.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// --- TPersistent -------------------------------------------------------------

void TPersistent::Assign(TPersistent* Source) {
  if (Source == nullptr) AssignError(nullptr);
  Source->AssignTo(this);
}

TPersistent* TPersistent::GetOwner() { return nullptr; }

// The roles turn round here: the error is raised on Dest, the object that was to change, with this
// one as the source. So polar.Assign(&point) ends in "Cannot assign a TPoint to a TPolar".
void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  const std::string source = Source != nullptr ? ClassNameOf(*Source) : "nil";
  throw EConvertError(Format("Cannot assign a %s to a %s", {source, ClassNameOf(*this)}));
}

// --- TComponent --------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
  // This runs before the constructor body of a derived class, so the owner's opInsert notice meets
  // a plain TComponent that has no name yet.
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

// The order matters: the whole subtree is marked first, so that everyone told afterwards can see
// csDestroying; then the linked components hear of the end, then the children go. The owner comes
// last. When the owner itself is freeing this component, DestroyComponents has already detached
// it, so FOwner is null and no second notice goes out.
TComponent::~TComponent() {
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount()) RaiseListIndexError(Index);
  return FComponents[static_cast<size_t>(Index)];
}

int32_t TComponent::ComponentIndex() const {
  if (FOwner == nullptr) return -1;
  const auto& list = FOwner->FComponents;
  return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // Unnamed components are not in the index and any number of them may share an owner.
  // ValidateRename relies on the null returned here to let an empty name pass.
  if (AName.empty()) return nullptr;
  auto it = FNames.find(AName);
  return it != FNames.end() ? it->second : nullptr;
}

// Names that TNameEqual takes as equal must hash alike, or a lookup would miss them. 'T' (84) is
// folded to 't' (116); bytes beyond ASCII go in unchanged.
size_t TComponent::TNameHash::operator()(std::string_view Name) const {
  // FNV-1a over the letters folded to lower case.
  size_t hash = 14695981039346656037ull;
  for (char c : Name) {
    const auto folded = static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    hash = (hash ^ folded) * 1099511628211ull;
  }
  return hash;
}

bool TComponent::TNameEqual::operator()(std::string_view A, std::string_view B) const { return SameText(A, B); }

void TComponent::IndexName(TComponent* AComponent) {
  // emplace keeps an entry that is already there, so the callers run ValidateRename before they
  // come here.
  if (!AComponent->FName.empty()) FNames.emplace(AComponent->FName, AComponent);
}

void TComponent::UnindexName(TComponent* AComponent) {
  if (AComponent->FName.empty()) return;
  auto it = FNames.find(AComponent->FName);
  // The entry goes only if it points to this very component, so another one's entry under an equal
  // name survives.
  if (it != FNames.end() && it->second == AComponent) FNames.erase(it);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner == this) return;
  // Checked before the old owner is touched: a clash of names raises while the component still
  // sits where it was.
  ValidateRename(AComponent, AComponent->FName);
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner != this) return;
  // Sent while AComponent is still in the list, so it receives the notice itself, as do its
  // siblings. From ~TComponent its derived part is gone, and that call lands in TComponent's
  // Notification.
  Notification(AComponent, TOperation::opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  IndexName(AComponent);
  AComponent->FOwner = this;
  if (FComponentState & csDesigning) AComponent->SetDesigning(true);
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= ~static_cast<TComponentState>(csDesigning);
  if (SetChildren)
    for (TComponent* c : FComponents) c->SetDesigning(Value);
}

void TComponent::Remove(TComponent* AComponent) {
  // Components mostly go last first (DestroyComponents): search from the end.
  auto it = std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
  // The base of a reverse iterator lies one past its element. For the last of three entries
  // it.base() is end(), and one step further gives index 2, the entry to erase.
  if (it != FComponents.rend()) FComponents.erase(std::next(it).base());
  // The key views FName, so it has to leave the index while the component and its name still
  // exist.
  UnindexName(AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::ValidateRename(TComponent* AComponent, std::string_view NewName) const {
  TComponent* other = FindComponent(NewName);
  // Finding the component itself is no clash, which lets "Table1" become "TABLE1".
  if (other != nullptr && other != AComponent)
    throw EComponentError(Format("A component named %s already exists", {std::string(NewName)}));
}

void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  if (FOwner == nullptr) {
    FName = NewName;
    return;
  }
  FOwner->ValidateRename(this, NewName);
  // The copy is made while the index is still whole: if it throws, nothing has changed, and the
  // swap further down cannot throw.
  std::string name = NewName;
  // The index views the name: out before it changes, in again after.
  FOwner->UnindexName(this);
  FName.swap(name);
  FOwner->IndexName(this);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  // The link is entered on both sides so that whichever component ends first can find the other
  // and erase itself there.
  auto& theirs = AComponent->FFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  std::erase(FFreeNotifies, AComponent);
  std::erase(AComponent->FFreeNotifies, this);
}

void TComponent::RemoveFreeNotifications() {
  // Each one told may drop more links (its Notification calls
  // RemoveFreeNotification), so take one at a time from the end.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Both halves of the link are gone before the notice, so other keeps no pointer to this object
    // in its list, whatever its Notification does.
    std::erase(other->FFreeNotifies, this);
    other->Notification(this, TOperation::opRemove);
  }
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    // Detaching comes before the delete so that the siblings are told while the child is still a
    // complete object; its destructor then finds no owner to call back.
    RemoveComponent(child);
    delete child;
  }
}

void TComponent::Loading() {
  FComponentState |= csLoading;
  for (TComponent* c : FComponents) c->Loading();
}

// Loading marks the whole subtree, but this clears one component, so Loaded has to be called on
// each of them.
void TComponent::Loaded() { FComponentState &= ~static_cast<TComponentState>(csLoading); }

void TComponent::Destroying() {
  if (FComponentState & csDestroying) return;
  FComponentState |= csDestroying;
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  // An insertion is the owner's news alone.
  if (Operation == TOperation::opInsert) return;
  // A notice may free or move components of this one; walk by index and
  // stop at the end of what is left.
  for (size_t i = FComponents.size(); i-- > 0;) {
    // If a notice at index 4 shrinks the list to two entries, indexes 3 and 2 are skipped and the
    // walk goes on at 1.
    if (i >= FComponents.size()) continue;
    FComponents[i]->Notification(AComponent, Operation);
  }
}
