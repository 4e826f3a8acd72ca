// The element factory: one class per type code.
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMaskElement.h"
#include "platform/classlib/SysUtils.h"

// The caller owns the new element. A code without a class has two outcomes, null for -7 and an
// exception for a code not listed, so a caller has to deal with both.
std::unique_ptr<THldMaskElement> CreateMaskElement(int16_t ElementType) {
  switch (ElementType) {
    case 1: return std::make_unique<THldInputField>();
    case 2: return std::make_unique<THldPictureField>();
    case 3: return std::make_unique<THldYesNoField>();
    case 4: return std::make_unique<THldSelectionField>();
    case 5: {
      // A radio group: a selection element shown with style 4.
      auto Element = std::make_unique<THldSelectionField>();
      // The class is the same as for code 4, so only the style set here tells the two apart.
      Element->Style = 4;
      return Element;
    }
    case 6: return std::make_unique<THldLinkField>();
    // Two codes share this class, so the class alone does not tell which code was asked for.
    case 7:
    case -15: return std::make_unique<THldDateTimePickerField>();
    case 8: return std::make_unique<THldAutoNoField>();
    case 9: return std::make_unique<THldMemoField>();
    case 10: return std::make_unique<THldRelationField>();
    case -1: return std::make_unique<THldConnectionField>();
    case -2: return std::make_unique<THldFrameElement>();
    case -3: return std::make_unique<THldLabelElement>();
    case -4: return std::make_unique<THldExpressionElement>();
    case -5: return std::make_unique<THldLogoField>();
    case -6: return std::make_unique<THldMacroField>();
    // Listed on its own so that this code yields no element without raising an error.
    case -7: return nullptr;
    case -8: return std::make_unique<THldFormatElement>();
    case -9: return std::make_unique<THldLineElement>();
    case -10: return std::make_unique<THldReferenceElement>();
    case -11: return std::make_unique<THldFormattedTextElement>();
    case -12: return std::make_unique<THldHTMLCommand>();
    case -13: return std::make_unique<THldTimerElement>();
    case -14: return std::make_unique<THldCardElement>();
    case -16: return std::make_unique<THldPageControlElement>();
    // Code 0 ends here too. The \xFC is a single Windows-1252 byte; the "r" behind it is no hex
    // digit, so the escape stops there.
    default: throw Exception(Format("Unbekannter Typ f\xFCr Maskenelement %d.", {static_cast<int>(ElementType)}));
  }
}
