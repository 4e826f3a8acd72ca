// The form element base class, the action record and the element kinds.
// Elements belong to one page (or one page-control page) that owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/Graphics.h"

class TStream;
class THldMask;
class THldMaskPage;

// The form-file version written, and the oldest one read.
constexpr int32_t HldFormVersion = 59;
constexpr int32_t HldOldestFormVersion = 43;

// Element type codes: 1 to 10 the data-bound kinds, -1 to -16 the others.
enum class THldElementType : int16_t {
  InputField = 1,
  PictureField = 2,
  YesNoField = 3,
  SelectionField = 4,
  RadioField = 5,  // read as a selection field with style 4
  LinkField = 6,
  DateTimePickerField = 7,
  AutoNoField = 8,
  MemoField = 9,
  RelationField = 10,
  ConnectionField = -1,  // sub-form or grid
  FrameElement = -2,
  LabelElement = -3,
  ExpressionElement = -4,  // formula
  LogoField = -5,
  MacroField = -6,  // button
  SubReport = -7,  // no element is created
  FormatElement = -8,
  LineElement = -9,
  ReferenceElement = -10,
  FormattedTextElement = -11,
  HTMLCommand = -12,
  TimerElement = -13,
  CardElement = -14,
  OldDateTimePickerField = -15,  // becomes type 7
  PageControlElement = -16,
};

// The prefix of generated names for a type code ("" for unknown codes).
std::string_view ElementTypePrefix(int16_t ElementType);

// An element's action: 0 none, 1 a procedure of the form's module, 2 a URL
// or document.  Record: Kind (4 bytes, signed), Text (str16).
class THldMaskAction {
public:
  THldMaskAction() = default;
  virtual ~THldMaskAction() = default;
  virtual std::unique_ptr<THldMaskAction> Create() const;
  virtual void CopyFrom(const THldMaskAction& Other);
  std::unique_ptr<THldMaskAction> Clone() const;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;

  int32_t Kind = 0;
  std::string Text;
};

class THldMaskElement {
public:
  virtual ~THldMaskElement() = default;

  // Elements live in the form element storage (HldElementStorage.h).
  static void* operator new(size_t Size);
  static void operator delete(void* Block) noexcept;

  // A new element of the same class, with its defaults.
  virtual std::unique_ptr<THldMaskElement> Create() const = 0;
  // A new element of the same class, then CopyFrom.
  virtual std::unique_ptr<THldMaskElement> Clone() const;
  // Copies the common fields; classes copy their own after calling this.
  virtual void CopyFrom(const THldMaskElement& Other);
  // The common record; classes read and write their fields after it.
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;
  // Linked files: absolute against Directory, or relative to it.
  virtual void ExpandFileNames(const std::string& Directory);
  virtual void MakeRelativeFileNames(const std::string& Directory);

  // The pages an element holds (page controls) and the form it holds
  // (sub-forms), so that searches and name conversion go into them.
  virtual int32_t GetInnerPageCount() const { return 0; }
  virtual THldMaskPage* GetInnerPage(int32_t Index) const;
  virtual THldMask* GetInnerForm() const { return nullptr; }

  std::string Name;
  std::string Hint;
  int16_t Left = 0;
  int16_t Top = 0;
  int16_t Right = 300;
  int16_t Bottom = 60;
  // 0 none, 1 standard, 5 thin, 6 thick, 7 underline, 10 flat, 11 ultra-flat.
  int16_t FrameType = 1;
  TColor Color = clNone;
  int16_t FontNo = 0;
  // 1 right, 2 bottom, 8 left, 16 top.
  uint16_t Anchors = 24;
  uint8_t FreeByte = 0;
  uint8_t Visible = 1;
  int16_t ElementType = 0;
  int16_t Style = 0;

protected:
  explicit THldMaskElement(int16_t Type) : ElementType(Type) {}
  THldMaskElement(const THldMaskElement&) = default;
  THldMaskElement& operator=(const THldMaskElement&) = default;
};

// A new element of the type code, or nullptr for -7 (sub-report).  Type 5
// gives a selection element with style 4.  Unknown codes raise Exception
// "Unbekannter Typ für Maskenelement %d.".
std::unique_ptr<THldMaskElement> CreateMaskElement(int16_t ElementType);
