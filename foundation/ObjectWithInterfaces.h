// The base of objects that implement interfaces (abstract classes) without
// reference counting: holding an interface pointer never keeps such an
// object alive, its owner frees it.
#pragma once

#include "platform/classlib/SysUtils.h"

class TcvObjectWithInterfaces : public TObject {
public:
  // This object as interface I, or nullptr when its class does not
  // implement I.
  template <class I>
  I* QueryInterface() {
    return dynamic_cast<I*>(this);
  }
};
