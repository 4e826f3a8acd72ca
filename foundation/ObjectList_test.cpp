/*
 * Checks ownership through a log: TNoted appends its letter to a string when destroyed, so the
 * string shows which objects were freed and in what order. Names turns a list into a string with
 * one character per entry, and the list tests compare both strings as they go. The log is declared
 * before the lists and objects, because their destructors still write to it. The last test fills a
 * synchronized list from several threads and checks that an error does not keep the lock.
 */
#include "foundation/ObjectList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// An object that notes its name in a log when it is freed.
class TNoted : public TObject {
public:
  TNoted(char Name, std::string& Log) : Name(Name), FLog(Log) {}
  ~TNoted() override { FLog.push_back(Name); }
  char Name;

private:
  std::string& FLog;
};

// The names of the entries, "." for nullptr.
std::string Names(const TcvObjectList& List) {
  std::string s;
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    // The cast is unchecked, so a list passed here may hold only TNoted objects and nullptr.
    auto* obj = List.GetItemAs<TNoted>(i);
    s.push_back(obj ? obj->Name : '.');
  }
  return s;
}

}  // namespace

TEST(ObjectListTest, OwningListFreesByItsRules) {
  std::string freed;
  auto outside = std::make_unique<TNoted>('x', freed);
  {
    TcvObjectList list(true);
    TNoted* a = new TNoted('a', freed);
    TNoted* b = new TNoted('b', freed);
    TNoted* c = new TNoted('c', freed);
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(b), 1);
    EXPECT_EQ(list.Add(c), 2);

    EXPECT_EQ(list.Remove(b), 1);
    EXPECT_EQ(freed, "b");
    EXPECT_EQ(list.Remove(b), -1);

    // This object was never added; it comes back all the same and the list stays as it was.
    EXPECT_EQ(list.Extract(outside.get()), outside.get());
    EXPECT_EQ(Names(list), "ac");

    // The list gives up its ownership here, so the unique_ptr must free the object; its letter
    // reaches the log only at the reset below.
    std::unique_ptr<TObject> extracted(list.Extract(a));
    EXPECT_EQ(extracted.get(), a);
    EXPECT_EQ(Names(list), "c");

    list.SetItem(0, c);  // the object it holds already: kept, not freed
    list.SetItem(0, new TNoted('d', freed));
    EXPECT_EQ(freed, "bc");

    list.Insert(0, new TNoted('e', freed));
    list.Insert(2, nullptr);
    list.Add(new TNoted('f', freed));
    EXPECT_EQ(Names(list), "ed.f");
    // The swap turns "ed.f" into "fd.e"; taking out index 1 then leaves "f.e".
    list.Exchange(0, 3);
    std::unique_ptr<TObject> taken(list.ExtractAt(1));
    EXPECT_EQ(Names(list), "f.e");
    // This entry is nullptr, so the log must not change.
    list.Delete(1);
    EXPECT_EQ(freed, "bc");
    extracted.reset();
    taken.reset();
    // The two resets have just logged "a" and "d"; clearing leaves only what the list's destructor
    // adds.
    freed.clear();
  }
  EXPECT_EQ(freed, "fe");  // first to last
}

TEST(ObjectListTest, SetCountAndClear) {
  std::string freed;
  TcvObjectList list(true);
  list.SetCount(5);
  EXPECT_EQ(Names(list), ".....");

  list.SetCount(0);
  for (char name : std::string("abcd")) list.Add(new TNoted(name, freed));
  // Entries go from the end, index 3 and then index 2, hence "dc" in the log.
  list.SetCount(2);
  EXPECT_EQ(Names(list), "ab");
  EXPECT_EQ(freed, "dc");

  freed.clear();
  list.Add(new TNoted('e', freed));
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(freed, "abe");
}

TEST(ObjectListTest, NonOwningListFreesNothingAndSwitchAppliesLater) {
  std::string freed;
  TNoted a('a', freed), b('b', freed);
  TcvObjectList list(false);
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);
  // The entries a, b, a become b, a here, then a, a by SetItem and a single a by SetCount.
  list.Delete(0);
  list.SetItem(0, &a);
  list.SetCount(1);
  EXPECT_EQ(Names(list), "a");
  list.Clear();

  // Added while the list does not own; ownership counts at the moment of deletion, so this object
  // is freed.
  list.Add(new TNoted('c', freed));
  list.SetOwnsObjects(true);
  list.Delete(0);
  EXPECT_EQ(freed, "c");
}

TEST(ObjectListTest, IndexErrorsLeaveTheListUnchanged) {
  std::string freed;
  TcvObjectList list(true);
  for (char name : std::string("abc")) list.Add(new TNoted(name, freed));
  TNoted spare('s', freed);

  // With three entries the valid indexes are 0 to 2; Insert also takes 3, the end, so 4 is the
  // first it refuses.
  const std::function<void()> operations[] = {
      [&] { list.GetItem(-1); },        [&] { list.GetItem(3); },
      [&] { list.SetItem(3, &spare); }, [&] { list.SetItem(-1, nullptr); },
      [&] { list.Delete(3); },          [&] { list.ExtractAt(-1); },
      [&] { list.Insert(4, &spare); },  [&] { list.Insert(-1, &spare); },
      [&] { list.Exchange(0, 3); },     [&] { list.Exchange(-1, 0); },
      [&] { list.SetCount(-1); },
  };
  for (size_t i = 0; i < std::size(operations); ++i) {
    EXPECT_THROW(operations[i](), EListError) << i;
    EXPECT_EQ(Names(list), "abc") << i;
    EXPECT_EQ(freed, "") << i;
  }
}

TEST(SynchronizedObjectListTest, ThreadsShareTheListAndErrorsReleaseTheLock) {
  std::string freed;
  auto list = std::make_unique<TcvSynchronizedObjectList>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list->Add(new TObject);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(list->GetCount(), 2000);

  EXPECT_THROW(list->GetItem(2000), EListError);
  // Another thread gets the lock after the error.
  std::thread([&] { list->Add(new TNoted('a', freed)); }).join();

  // Holding the lock over count, lookup and extraction keeps the last entry the same one
  // throughout.
  list->Acquire();
  TObject* last = list->GetItem(list->GetCount() - 1);  // re-entered
  EXPECT_EQ(list->Extract(last), last);
  list->Release();
  std::unique_ptr<TObject> owned(last);
  // Four threads added 500 each and the single thread one more; taking one out of the 2001 leaves
  // 2000.
  EXPECT_EQ(list->GetCount(), 2000);

  list.reset();  // frees the 2000 it holds, not the extracted one
  EXPECT_EQ(freed, "");
  owned.reset();
  EXPECT_EQ(freed, "a");
}
