/*
 * Checks the interface lookup by dynamic_cast: an object whose class implements IListener but not
 * IUnused gives a working pointer for the first and nullptr for the second.
 */
#include "foundation/ObjectWithInterfaces.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class IListener {
public:
  virtual int Notify() = 0;

protected:
  // Protected, so that code outside cannot delete an object through its interface pointer.
  ~IListener() = default;
};

class IUnused {
public:
  virtual void Nothing() = 0;

protected:
  ~IUnused() = default;
};

class TListener : public TcvObjectWithInterfaces, public IListener {
public:
  int Notify() override { return 7; }
};

}  // namespace

TEST(ObjectWithInterfacesTest, AnswersOnlyTheInterfacesItImplements) {
  auto owner = std::make_unique<TListener>();
  TcvObjectWithInterfaces* obj = owner.get();
  IListener* listener = obj->QueryInterface<IListener>();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->Notify(), 7);
  EXPECT_EQ(obj->QueryInterface<IUnused>(), nullptr);
}
