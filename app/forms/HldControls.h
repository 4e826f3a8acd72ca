// What all form controls share besides their interfaces: form units and
// pixels, the maps between element codes and control properties, the
// common part of reading and writing an element, the language members
// every control has, the language classes of the controls, the class
// registry and the factory that makes the control of an element, and the
// list of controls in tab order.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/forms/HldMaskControl.h"
#include "language/values/MemberDefinitions.h"

class THldMaskElement;
class THldMacroField;
class THldReferenceElement;

// Start-up: clears the last error text and sets the scale factors from the
// screen's pixels per inch.  Shutdown clears the last error text and the
// memo font's name.
void InitializeHldControls();
void FinalizeHldControls();

// The font of the memo controls, from the settings file's section Memos.
struct THldMemoFont {
  std::string Name;
  int32_t Size = 10;
};
THldMemoFont& MemoFont();

// Form units are 1/240 inch.  The factors are XNum/XDen and YNum/YDen.
void SetScaleFactors(int32_t XNum, int32_t XDen, int32_t YNum, int32_t YDen);
int32_t FormUnitsToPixelsX(int32_t X);
int32_t FormUnitsToPixelsY(int32_t Y);
int32_t PixelsToFormUnitsX(int32_t X);
int32_t PixelsToFormUnitsY(int32_t Y);

THldFrameType FrameCodeToFrameType(int16_t Code);
int16_t FrameTypeToFrameCode(THldFrameType Type);
// Element alignment 0 left, 1 centre, 2 right against the class library's
// left, right, centre; the same map both ways.
uint8_t AlignmentCodeToAlignment(uint8_t Code);
uint8_t AlignmentToAlignmentCode(uint8_t Alignment);
TColor ColorCodeToColor(TColor Code, bool& Transparent);
TColor ColorToColorCode(TColor Color, bool Transparent);
THldFrameType FrameTypeFromStyle(const TEditStyle& Style);
void ApplyFrameTypeToStyle(TEditStyle& Style, THldFrameType Type);

// The anchor word of an element: 8 left, 1 right, 16 top, 2 bottom.
TAnchors AnchorsFromWord(uint16_t Word);
uint16_t AnchorsToWord(TAnchors Anchors);

// The visible property of a widget (not whether it is on screen now).
bool WidgetVisible(const QWidget* Widget);

void ReadBounds(THldControlProps& Control, const THldMaskElement& Element);
// The control's bounds now are those its read rectangle shows as (after the
// control sized itself to its font once placed).
void KeepShownBounds(THldControlProps& Control);
void WriteBounds(THldMaskElement& Element, THldControlProps& Control);
void ReadCommonProperties(THldControlProps& Control, const THldMaskElement& Element);
void WriteCommonProperties(THldMaskElement& Element, THldControlProps& Control);

// The scripting host's language objects, as the controls use them.  The
// controls' library cannot reach the host itself; the application installs
// these two calls when it registers the object model.
using THldEasyMemberHandler =
    std::function<void(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags)>;
struct THldEasyObjectCalls {
  // The handle of a new object of ClassName whose member calls go to Handler.
  std::function<int32_t(TKdbEasyScripting* Scripting, const std::string& ClassName, THldEasyMemberHandler Handler)>
      RegisterObject;
  std::function<void(TKdbEasyScripting* Scripting, int32_t Handle)> UnregisterObject;
};
void SetHldEasyObjectCalls(THldEasyObjectCalls Calls);
// Raises Exception when no calls are installed.
int32_t RegisterHldEasyObject(TKdbEasyScripting* Scripting, const std::string& ClassName,
                              THldEasyMemberHandler Handler);
void UnregisterHldEasyObject(TKdbEasyScripting* Scripting, int32_t Handle);

// Members 0 to 7 of every control; true when Member was one of them.
bool CommonEasyMemberCall(THldControlProps& Control, uint16_t Op, uint16_t Member, int16_t& Status,
                          TUserStack& Call, uint8_t Flags);

// The 16 member definitions of the controls, numbers 1 to 16 in order.
std::span<const TMemberDefinition> ControlMemberDefinitions();

struct THldControlLanguageClass {
  std::string Name;
  std::string Parent;  // empty for none
  // Members 1 to 7, then the class's own.
  std::vector<TMemberDefinition> Members;
};
// The 20 language classes in the order they are registered.
const std::vector<THldControlLanguageClass>& ControlLanguageClasses();

std::string ElementLanguageClassName(const THldMaskElement& Element);

// A new reference element in place of a macro field.
std::unique_ptr<THldReferenceElement> ConvertMacroFieldToReference(const THldMacroField& Element);

// The class registry: class name ("THldEdit", ...) to creator.
struct THldControlCreateArgs {
  TComponent* Owner = nullptr;
  QWidget* Parent = nullptr;
  // A multi-line edit.
  bool MultiLine = false;
};
using THldControlCreator = std::function<TComponent*(const THldControlCreateArgs& Args)>;
void RegisterMaskControlClass(const std::string& ClassName, THldControlCreator Creator);
void UnregisterMaskControlClass(const std::string& ClassName);
bool IsMaskControlClassRegistered(const std::string& ClassName);

// The column data type of a bound column (the dataset's library installs
// it); without it every column is of unknown type.
using TFieldDataTypeQuery = std::function<int32_t(TDataSource* Source, const std::string& FieldName)>;
void SetFieldDataTypeQuery(TFieldDataTypeQuery Query);

// The control of Element, owned by Owner and placed in Parent; null for an
// element without one.  Raises Exception for an unknown entry help.
TComponent* CreateMaskControl(const THldMaskElement& Element, TComponent* Owner, QWidget* Parent,
                              TDataSource* DataSource);

bool IsTabStopControl(TComponent* Control);
// The controls inside Control in tab order that take the tab key.
std::vector<TComponent*> GetTabStopControls(QWidget* Control);
