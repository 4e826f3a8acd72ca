// The add-in classes of reports: the objects the designer's tool bar offers
// besides the engine's own, each at a fixed position of the tool bar.  A
// class has a name, a hint, the picture of its tool button and a creator
// that makes a new view of it.  Position 0 is the engine's rich text; the
// layers above register theirs at start-up.  Positions nobody registered
// stay empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/ReportModel.h"

using TRpAddInCreator = std::function<std::unique_ptr<TRpView>()>;

struct TRpAddInClass {
  std::string ClassName;
  std::string Hint;           // Windows-1252
  std::string ButtonPicture;  // the bytes of an image file (PNG, BMP)
  TRpAddInCreator Create;
};

constexpr int32_t rpAddInRichText = 0;

// Puts Class at Position (0 or more), in place of what stood there.
// Raises Exception for a negative position, an empty class name, no
// creator, or a class name that stands at another position already.
void RpRegisterAddIn(int32_t Position, TRpAddInClass Class);
// The positions up to the last one taken.
int32_t RpAddInCount();
// The class at Position; null for an empty or unknown position.
const TRpAddInClass* RpAddInAt(int32_t Position);
// The position of the class of that name (ignoring case); -1 when none.
int32_t RpFindAddIn(std::string_view ClassName);
// A new view of the class of that name; null when none is registered.
std::unique_ptr<TRpView> RpCreateAddIn(std::string_view ClassName);
// Back to the engine's own classes alone (tests).
void RpResetAddIns();
