// The class library's persistent objects and components.
//
// A TPersistent can take the state of another through Assign.  A TComponent
// belongs to the component that made it (its owner) and is freed with it; it
// has a Name unique among its owner's components (ignoring case), the states
// loading and destroying, and free notification: a component that refers to
// another asks to be told, through Notification(opRemove), when the other
// goes away, so that it can drop its reference before it dangles.
//
// Who is told when a component goes away:
//   1. every component that asked with FreeNotification (both directions:
//      FreeNotification links the two, and either one's end tells the other);
//   2. its owner and, through the owner's Notification, every component the
//      owner holds, so siblings on one form hear of each other's end.
// Notification is also sent with opInsert when a component joins an owner,
// to that owner alone: components care only about ends, and telling each of
// a form's hundreds of controls of every new one would cost time growing
// with the square of their number.
//
// C++ runs a derived destructor before ~TComponent.  A derived class whose
// destructor does work that others observe (closing, unlinking) calls
// Destroying() first, so that csDestroying holds for what it triggers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classlib/SysUtils.h"

KDB_DECLARE_EXCEPTION(EComponentError, Exception);

// The name of an object's class without its namespace ("TCollectionItem").
std::string ClassNameOf(const TObject& Object);

// An object whose state another of its kind can take over.
class TPersistent : public TObject {
public:
  // Copies Source's state into this object.  The base asks Source to do it
  // (AssignTo); a class that knows Source's type overrides Assign and calls
  // the inherited one for every other source.
  virtual void Assign(TPersistent* Source);
  // The object this one belongs to (a collection's owner, a component's
  // owner); null in the base.
  virtual TPersistent* GetOwner();

protected:
  // Copies this object's state into Dest.  The base raises EConvertError
  // "Cannot assign a <Source class> to a <Dest class>" ("nil" for a null
  // source), so an assignment nobody knows fails clearly.
  virtual void AssignTo(TPersistent* Dest);
  [[noreturn]] void AssignError(TPersistent* Source);
};

enum class TOperation { opInsert, opRemove };

// The states of a component, a set of these bits.
enum TComponentStateFlag : uint32_t {
  csLoading = 0x1,     // its properties are being read; Loaded ends it
  csDestroying = 0x2,  // it is being freed
  csDesigning = 0x4,   // it is edited in a designer, not run
};
using TComponentState = uint32_t;

class TComponent : public TPersistent {
public:
  // A component with an owner belongs to it and is freed with it; one
  // without an owner belongs to whoever made it.
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  TPersistent* GetOwner() override { return FOwner; }

  // The components this one owns, in the order they joined.  Components
  // raises EListError for an index out of range.
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const;
  // The position among the owner's components; -1 without owner.
  int32_t ComponentIndex() const;
  // The owned component of that name (ignoring case); null when none.
  TComponent* FindComponent(std::string_view AName) const;

  // Takes AComponent from its present owner (if any) into this one, and
  // gives it back.  Both send Notification (opInsert / opRemove) through
  // this owner.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  const std::string& Name() const { return FName; }
  // Raises EComponentError "A component named %s already exists" when
  // another component of the same owner has that name (ignoring case).
  virtual void SetName(const std::string& NewName);

  TComponentState ComponentState() const { return FComponentState; }

  // Asks to be told (Notification opRemove) when AComponent is freed; the
  // link is mutual.  A null or same component is ignored.
  void FreeNotification(TComponent* AComponent);
  // Drops that link again (both directions).
  void RemoveFreeNotification(TComponent* AComponent);

  // Marks this component and those it owns as being loaded (csLoading).
  void Loading();
  // Called once the component's properties are loaded: ends csLoading.
  // An override calls the inherited one first, then does its own work.
  virtual void Loaded();

  // Sets or clears csDesigning on this component and, with SetChildren, on
  // those it owns.  A component that joins a designing owner designs too.
  void SetDesigning(bool Value, bool SetChildren = true);

  // Marks this component and those it owns as being freed (csDestroying);
  // a second call does nothing.
  void Destroying();

protected:
  // Tells this component that AComponent joined (opInsert) or leaves
  // (opRemove) its owner or was freed.  The base drops a free-notification
  // link to a removed component and passes a removal on to every owned
  // component.  An override drops its references and calls the inherited;
  // it runs from destructors, so it must not raise.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void ValidateRename(TComponent* AComponent, std::string_view NewName) const;
  void IndexName(TComponent* AComponent);
  void UnindexName(TComponent* AComponent);
  void DestroyComponents();
  void RemoveFreeNotifications();

  TComponent* FOwner = nullptr;
  std::string FName;
  TComponentState FComponentState = 0;
  // Owns its entries: they are freed in DestroyComponents.
  std::vector<TComponent*> FComponents;
  // The named entries of FComponents by name, ignoring ASCII case as
  // SameText does.  The keys view the components' own FName.
  struct TNameHash {
    size_t operator()(std::string_view Name) const;
  };
  struct TNameEqual {
    bool operator()(std::string_view A, std::string_view B) const;
  };
  std::unordered_map<std::string_view, TComponent*, TNameHash, TNameEqual> FNames;
  // The components linked by FreeNotification.
  std::vector<TComponent*> FFreeNotifies;
};
