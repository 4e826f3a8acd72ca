// Automation objects, reached through their dispatch interface.  Engine
// values hold them by shared reference: the last holder releases the
// object.  Calling their members is the business of the automation layer.
#pragma once

class IDispatch {
public:
  virtual ~IDispatch() = default;
};
