#include "platform/classlib/Components.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/classlib/Classes.h"

namespace {

// A component that records its end in a shared log and keeps a reference
// to another component, dropped when it is told that one goes.
class TProbe : public TComponent {
public:
  TProbe(TComponent* AOwner, std::string Tag, std::vector<std::string>* Log)
      : TComponent(AOwner), FTag(std::move(Tag)), FLog(Log) {}
  ~TProbe() override {
    Destroying();
    if (FLog != nullptr) FLog->push_back("free " + FTag);
  }

  void SetPeer(TComponent* Peer) {
    FPeer = Peer;
    FreeNotification(Peer);
  }
  TComponent* Peer() const { return FPeer; }
  std::vector<TComponent*> Inserted() const {
    std::vector<TComponent*> list;
    for (const auto& [c, op] : Notices)
      if (op == TOperation::opInsert) list.push_back(c);
    return list;
  }
  std::vector<std::pair<TComponent*, TOperation>> Notices;
  std::function<void()> OnRemove;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    Notices.push_back({AComponent, Operation});
    if (Operation == TOperation::opRemove && AComponent == FPeer) {
      FPeer = nullptr;
      if (OnRemove) OnRemove();
    }
  }

private:
  std::string FTag;
  std::vector<std::string>* FLog;
  TComponent* FPeer = nullptr;
};

TEST(ComponentTest, OwnerFreesItsComponentsAndForgetsOnesFreedFirst) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, "owner", &log);
  auto* a = new TProbe(owner, "a", &log);
  auto* b = new TProbe(owner, "b", &log);
  auto* c = new TProbe(a, "c", &log);
  ASSERT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(c->Owner(), a);
  EXPECT_THROW(owner->Components(2), EListError);

  delete b;
  ASSERT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(a->ComponentIndex(), 0);

  delete owner;  // frees a, and a frees c
  EXPECT_EQ(log, (std::vector<std::string>{"free b", "free owner", "free a", "free c"}));
}

TEST(ComponentTest, InsertComponentMovesBetweenOwners) {
  TComponent first(nullptr), second(nullptr);
  auto* item = new TProbe(&first, "item", nullptr);
  second.InsertComponent(item);
  EXPECT_EQ(first.ComponentCount(), 0);
  ASSERT_EQ(second.ComponentCount(), 1);
  EXPECT_EQ(item->Owner(), &second);
  second.RemoveComponent(item);
  EXPECT_EQ(item->Owner(), nullptr);
  delete item;
}

TEST(ComponentTest, FreeNotificationTellsEitherSide) {
  // Two components of different owners: the link works both ways, and the
  // survivor never calls into the freed one (the sanitizer watches).
  TComponent formA(nullptr), formB(nullptr);
  auto* source = new TProbe(&formA, "source", nullptr);
  auto* user = new TProbe(&formB, "user", nullptr);
  user->SetPeer(source);
  delete source;
  EXPECT_EQ(user->Peer(), nullptr);

  auto* other = new TProbe(&formA, "other", nullptr);
  user->SetPeer(other);
  delete user;  // other must forget the link: freeing it later tells nobody
  delete other;
}

TEST(ComponentTest, RemoveFreeNotificationEndsTheNotices) {
  TComponent formA(nullptr), formB(nullptr);
  auto* source = new TProbe(&formA, "source", nullptr);
  auto* user = new TProbe(&formB, "user", nullptr);
  user->SetPeer(source);
  user->RemoveFreeNotification(source);
  delete source;
  EXPECT_EQ(user->Peer(), source);  // not told: the reference is stale by choice
  EXPECT_TRUE(user->Notices.empty());
}

TEST(ComponentTest, SiblingsHearOfEachOthersEndThroughTheOwner) {
  TComponent form(nullptr);
  auto* source = new TProbe(&form, "source", nullptr);
  auto* user = new TProbe(&form, "user", nullptr);
  user->SetPeer(source);
  user->RemoveFreeNotification(source);  // the owner alone must carry the notice
  delete source;
  EXPECT_EQ(user->Peer(), nullptr);
}

TEST(ComponentTest, InsertionsReachTheOwnerAloneAndEndsEveryComponent) {
  TProbe form(nullptr, "form", nullptr), other(nullptr, "other", nullptr);
  auto* panel = new TProbe(&form, "panel", nullptr);
  auto* inner = new TProbe(panel, "inner", nullptr);
  auto* sibling = new TProbe(&form, "sibling", nullptr);

  auto* a = new TProbe(&form, "a", nullptr);
  auto* b = new TProbe(panel, "b", nullptr);
  EXPECT_EQ(form.Inserted(), (std::vector<TComponent*>{panel, sibling, a}));
  EXPECT_EQ(panel->Inserted(), (std::vector<TComponent*>{inner, b}));
  EXPECT_TRUE(inner->Inserted().empty());
  EXPECT_TRUE(sibling->Inserted().empty());
  EXPECT_TRUE(a->Inserted().empty());

  // A moved component's new owner hears of it.
  other.InsertComponent(panel);
  EXPECT_EQ(other.Inserted(), (std::vector<TComponent*>{panel}));

  // Ends still reach every sibling.
  sibling->SetPeer(a);
  sibling->RemoveFreeNotification(a);
  delete a;
  EXPECT_EQ(sibling->Peer(), nullptr);
}

TEST(ComponentTest, FreeingTheOwnerTellsTheSurvivorsInDestroyingState) {
  // Components go last first; the user, made before its source, is told of
  // the source's end while the form is being freed, and sees that state.
  std::vector<std::string> log;
  auto* form = new TProbe(nullptr, "form", &log);
  auto* user = new TProbe(form, "user", &log);
  auto* source = new TProbe(form, "source", &log);
  user->SetPeer(source);
  user->OnRemove = [&] { log.push_back(user->ComponentState() & csDestroying ? "told destroying" : "told"); };
  delete form;
  EXPECT_EQ(log, (std::vector<std::string>{"free form", "told destroying", "free source", "free user"}));

  // Freed alone, the source tells a user that is not being destroyed.
  log.clear();
  TComponent form2(nullptr);
  auto* user2 = new TProbe(&form2, "user2", &log);
  auto* source2 = new TProbe(&form2, "source2", &log);
  user2->SetPeer(source2);
  user2->OnRemove = [&] { log.push_back(user2->ComponentState() & csDestroying ? "told destroying" : "told"); };
  delete source2;
  EXPECT_EQ(log, (std::vector<std::string>{"free source2", "told"}));
  user2->OnRemove = nullptr;
}

TEST(ComponentTest, NamesAreUniqueWithinAnOwnerIgnoringCase) {
  TComponent form(nullptr), other(nullptr);
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  auto* c = new TComponent(&other);
  a->SetName("Table1");
  EXPECT_EQ(form.FindComponent("TABLE1"), a);
  try {
    b->SetName("table1");
    FAIL() << "duplicate name taken";
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "A component named table1 already exists");
  }
  EXPECT_EQ(b->Name(), "");
  c->SetName("Table1");  // another owner
  a->SetName("TABLE1");  // itself
  EXPECT_EQ(a->Name(), "TABLE1");
  EXPECT_EQ(form.FindComponent("nothing"), nullptr);
  EXPECT_THROW(form.InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), &other);
}

TEST(ComponentTest, NameSearchFollowsRenamesMovesAndEnds) {
  TComponent form(nullptr), other(nullptr);
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  a->SetName("Kunde");
  b->SetName("Artikel");
  EXPECT_EQ(form.FindComponent("kUNDE"), a);

  // A renamed component is found under its new name only, and its old
  // name is free again.
  a->SetName("Kunde2");
  EXPECT_EQ(form.FindComponent("Kunde"), nullptr);
  EXPECT_EQ(form.FindComponent("KUNDE2"), a);
  b->SetName("kunde");
  EXPECT_EQ(form.FindComponent("Kunde"), b);

  // Only case differs: the name is the component's own.
  a->SetName("KUNDE2");
  EXPECT_EQ(form.FindComponent("kunde2"), a);
  EXPECT_EQ(a->Name(), "KUNDE2");

  // A refused name leaves both names as they were.
  EXPECT_THROW(a->SetName("KUNDE"), EComponentError);
  EXPECT_EQ(form.FindComponent("Kunde2"), a);
  EXPECT_EQ(form.FindComponent("Kunde"), b);

  // Moved to another owner, then freed: gone from each owner's search.
  other.InsertComponent(a);
  EXPECT_EQ(form.FindComponent("Kunde2"), nullptr);
  EXPECT_EQ(other.FindComponent("kunde2"), a);
  auto* c = new TComponent(&form);
  c->SetName("Kunde2");
  other.RemoveComponent(a);
  EXPECT_EQ(other.FindComponent("Kunde2"), nullptr);
  EXPECT_EQ(a->Owner(), nullptr);
  delete a;
  delete b;
  EXPECT_EQ(form.FindComponent("Kunde"), nullptr);
  EXPECT_EQ(form.FindComponent("Kunde2"), c);
  auto* d = new TComponent(&form);
  d->SetName("kunde");
  EXPECT_EQ(form.FindComponent("KUNDE"), d);

  // Letters beyond ASCII are compared as they stand.
  auto* e = new TComponent(&form);
  e->SetName("\xC4nderung");
  EXPECT_EQ(form.FindComponent("\xE4nderung"), nullptr);
  EXPECT_EQ(form.FindComponent("\xC4NDERUNG"), e);
}

TEST(ComponentTest, NameSearchAgreesWithAScanOverRandomChanges) {
  // Names from a small pool, so that clashes, renames to the same name in
  // other case and reuse of freed names happen often.
  const uint32_t seed = 61;
  std::mt19937 random(seed);
  const std::vector<std::string> pool = {"", "a", "A", "b", "B", "ab", "aB", "Ab1", "ab1", "x"};
  TComponent first(nullptr), second(nullptr);
  TComponent* const owners[2] = {&first, &second};
  std::vector<TComponent*> all;
  auto scan = [](const TComponent& Owner, const std::string& Name) -> TComponent* {
    if (Name.empty()) return nullptr;
    for (int32_t i = 0; i < Owner.ComponentCount(); ++i)
      if (SameText(Owner.Components(i)->Name(), Name)) return Owner.Components(i);
    return nullptr;
  };
  for (int step = 0; step < 4000; ++step) {
    const uint32_t action = random() % 4;
    TComponent& owner = *owners[random() % 2];
    if (action == 0 || all.empty()) {
      all.push_back(new TComponent(&owner));
    } else {
      const size_t index = random() % all.size();
      TComponent* c = all[index];
      if (action == 1) {
        try {
          c->SetName(pool[random() % pool.size()]);
        } catch (const EComponentError&) {
        }
      } else if (action == 2) {
        try {
          owner.InsertComponent(c);
        } catch (const EComponentError&) {
        }
      } else {
        delete c;
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(index));
      }
    }
    for (const TComponent* o : owners)
      for (const std::string& name : pool)
        ASSERT_EQ(o->FindComponent(name), scan(*o, name)) << "seed " << seed << ", step " << step << ", " << name;
  }
}

TEST(ComponentTest, LoadingHoldsUntilLoaded) {
  TComponent form(nullptr);
  auto* child = new TComponent(&form);
  form.Loading();
  EXPECT_NE(form.ComponentState() & csLoading, 0u);
  EXPECT_NE(child->ComponentState() & csLoading, 0u);
  child->Loaded();
  form.Loaded();
  EXPECT_EQ(form.ComponentState(), 0u);
  EXPECT_EQ(child->ComponentState(), 0u);
}

// --- Assign ------------------------------------------------------------------

class TPoint : public TPersistent {
public:
  int X = 0;
  void Assign(TPersistent* Source) override {
    if (auto* p = dynamic_cast<TPoint*>(Source)) {
      X = p->X;
      return;
    }
    TPersistent::Assign(Source);
  }
};

// Knows how to put itself into a TPoint, which does not know it.
class TPolar : public TPersistent {
public:
  int Radius = 0;

protected:
  void AssignTo(TPersistent* Dest) override {
    if (auto* p = dynamic_cast<TPoint*>(Dest)) {
      p->X = Radius;
      return;
    }
    TPersistent::AssignTo(Dest);
  }
};

TEST(ComponentTest, DesigningReachesOwnedAndLaterComponents) {
  TComponent form(nullptr);
  auto* before = new TComponent(&form);
  auto* grandChild = new TComponent(before);
  form.SetDesigning(true, false);
  EXPECT_TRUE(form.ComponentState() & csDesigning);
  EXPECT_FALSE(before->ComponentState() & csDesigning);
  form.SetDesigning(true);
  EXPECT_TRUE(grandChild->ComponentState() & csDesigning);
  auto* after = new TComponent(&form);
  EXPECT_TRUE(after->ComponentState() & csDesigning);
  form.SetDesigning(false);
  for (TComponent* c : {&form, before, grandChild, after}) EXPECT_FALSE(c->ComponentState() & csDesigning);
}

TEST(PersistentTest, AssignCopiesOrFallsBackToTheSource) {
  TPoint a, b;
  b.X = 7;
  a.Assign(&b);
  EXPECT_EQ(a.X, 7);

  TPolar polar;
  polar.Radius = 3;
  a.Assign(&polar);
  EXPECT_EQ(a.X, 3);
}

TEST(PersistentTest, AssignThatNobodyKnowsRaisesNamingBothClasses) {
  struct Case {
    TPersistent* Dest;
    TPersistent* Source;
    const char* Message;
  };
  TPoint point;
  TPolar polar;
  const Case cases[] = {
      {&polar, &point, "Cannot assign a TPoint to a TPolar"},
      {&point, nullptr, "Cannot assign a nil to a TPoint"},
  };
  for (const Case& c : cases) {
    try {
      c.Dest->Assign(c.Source);
      ADD_FAILURE() << c.Message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

}  // namespace
