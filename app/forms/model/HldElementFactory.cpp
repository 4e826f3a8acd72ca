// The element factory.  Placeholder: the element kinds take this file over.
#include "app/forms/model/HldMaskElement.h"
#include "platform/classlib/SysUtils.h"

std::unique_ptr<THldMaskElement> CreateMaskElement(int16_t ElementType) {
  if (ElementType == -7) return nullptr;
  throw Exception(Format("Unbekannter Typ f\xFCr Maskenelement %d.", {static_cast<int>(ElementType)}));
}
