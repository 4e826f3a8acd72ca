// The form editor's clipboard text: form elements as they are stored in a
// form, so that a copy can be pasted into any form of any project.
//
//   KestrelDB Formularelemente 59
//   object NAME TYPE
//   <the element record, base64 in lines of 76 characters>
//   Name=Wert            (a published property the element does not hold)
//   end
//
// TYPE is the element's type code; the record is the element's own at the
// form version of the head line.  Linked file names stay absolute, so a
// paste into a form in another folder still finds them.  Values of the
// property lines escape "\" as "\\", CR as "\r" and LF as "\n".  Lines end
// with CR LF; a reader takes LF alone too.
//
// The reader takes one object at a time with the form reader's checks and
// stops at the first object that is cut or does not read: what came before
// is kept and the result says the rest was lost.  An object of a type code
// that has no element class is skipped and named in the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/forms/model/HldMaskElement.h"

// The clipboard's format for this text; plain text carries the same.
inline constexpr std::string_view HldElementClipboardMimeType = "application/x-kestreldb-form-elements";

// One copied control: its element and the published properties that the
// element does not hold, as name and value (Windows-1252).
struct THldClipboardElement {
  std::unique_ptr<THldMaskElement> Element;
  std::vector<std::pair<std::string, std::string>> Properties;
};

enum class THldElementClipboardStatus {
  Complete,
  // The elements up to a cut or damaged object; the rest is lost.
  Incomplete,
  // No header line, no object, a version older than ours, or a text too
  // large.
  NoElements,
  // Written by a newer version; nothing was read.
  NewerVersion,
};

struct THldElementClipboardContents {
  THldElementClipboardStatus Status = THldElementClipboardStatus::NoElements;
  std::vector<THldClipboardElement> Elements;
  // The type codes of skipped objects, in text order.
  std::vector<int16_t> UnknownTypes;
};

// The text of Elements.  A text too long for an element record raises
// Exception naming the element, as saving the form would.
std::string WriteElementClipboard(const std::vector<THldClipboardElement>& Elements);

// Reads Text (Windows-1252, as written above).  Never raises for bad text.
THldElementClipboardContents ReadElementClipboard(std::string_view Text);

// The message (Windows-1252) a paste shows for a status other than
// Complete; Pasted is the number of elements pasted.
std::string ElementClipboardMessage(THldElementClipboardStatus Status, int32_t Pasted);
// The message for an object whose type has no element class.
std::string UnknownElementTypeMessage(int16_t ElementType);
