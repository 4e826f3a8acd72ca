/*
 * Keeps a register of classes with their properties and reads or writes a property of a live
 * object as text. A call by object and name first finds the deepest registered class the object
 * belongs to, then searches from that class up through its parents, and finally runs the stored
 * getter or setter. The conversion functions are what those accessors use to turn numbers, flags,
 * sets and colours into Windows-1252 text and back. The registry owns the class entries, and the
 * property pointers handed out point into them, so they are valid only while the entries stay
 * unchanged.
 */
#include "platform/classlib/TypeInfo.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/Graphics.h"

// A class without a parent has depth 0. The count follows the registered parents, not the C++
// bases, and TypeInfoOf relies on it to rank matches.
int32_t TTypeInfo::Depth() const {
  int32_t depth = 0;
  for (const TTypeInfo *p = FParent; p != nullptr; p = p->FParent)
    ++depth;
  return depth;
}

// Builds the parent's list by recursion, then merges the own properties in. With Left and Top in
// the parent and Top and Width here, the result is Left, this class's Top, Width.
std::vector<const TPropertyInfo *> TTypeInfo::Properties() const {
  std::vector<const TPropertyInfo *> list =
      FParent != nullptr ? FParent->Properties()
                         : std::vector<const TPropertyInfo *>{};
  for (const TPropertyInfo &own : FOwn) {
    auto same =
        std::find_if(list.begin(), list.end(), [&](const TPropertyInfo *p) {
          return p->Name == own.Name;
        });
    if (same != list.end())
      *same = &own;
    else
      list.push_back(&own);
  }
  return list;
}

// Starts at the class itself and climbs, so a re-declared property hides the one of its parent.
const TPropertyInfo *TTypeInfo::FindProperty(std::string_view Name) const {
  for (const TTypeInfo *c = this; c != nullptr; c = c->FParent)
    for (const TPropertyInfo &p : c->FOwn)
      if (p.Name == Name)
        return &p;
  return nullptr;
}

// Growing FOwn can move its elements, so pointers obtained earlier from Properties or FindProperty
// for this class must not be used after an Add. Returning the class lets calls be chained.
TTypeInfo &TTypeInfo::Add(TPropertyInfo Property) {
  FOwn.push_back(std::move(Property));
  return *this;
}

std::string IntegerPropertyText(int64_t Value) { return std::to_string(Value); }

// The parser refuses surrounding blanks, so they are trimmed first; the error quotes the text as
// it was given.
int64_t IntegerFromPropertyText(const std::string &Text) {
  int64_t v;
  if (!TryStrToInt64(Trim(Text), v))
    throw EConvertError(
        Format(Utf8ToAnsi("'%s' ist kein gültiger Integerwert"), {Text}));
  return v;
}

std::string BooleanPropertyText(bool Value) { return Value ? "True" : "False"; }

bool BooleanFromPropertyText(const std::string &Text) {
  std::string t = Trim(Text);
  if (SameText(t, "True"))
    return true;
  if (SameText(t, "False"))
    return false;
  throw EConvertError(
      Format(Utf8ToAnsi("'%s' ist kein gültiger Boolescher Wert"), {Text}));
}

// The position in Names is the value, so reordering the names changes what is stored. Unlike the
// set conversion, this one neither trims nor ignores case.
int32_t EnumerationFromPropertyText(const std::vector<std::string> &Names,
                                    const std::string &Text) {
  for (size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == Text)
      return static_cast<int32_t>(i);
  throw EConvertError(
      Format(Utf8ToAnsi("Ungültiger Eigenschaftswert: '%s'"), {Text}));
}

std::string SetPropertyText(const std::vector<std::string> &Names,
                            uint32_t Bits) {
  std::string text = "[";
  // Stops at 32 because shifting a 32-bit value by 32 or more is undefined. Bits without a name
  // are left out: with three names, bits 5 gives the first and the third.
  for (size_t i = 0; i < Names.size() && i < 32; ++i) {
    if ((Bits & (uint32_t(1) << i)) == 0)
      continue;
    if (text.size() > 1)
      text += ',';
    text += Names[i];
  }
  return text + "]";
}

uint32_t SetFromPropertyText(const std::vector<std::string> &Names,
                             const std::string &Text) {
  std::string body = Trim(Text);
  if (!body.empty() && body.front() == '[') {
    // A lone "[" fails here, so the text has at least two characters when the brackets are cut off
    // and the length cannot wrap around.
    if (body.back() != ']')
      throw EConvertError(
          Format(Utf8ToAnsi("Ungültiger Eigenschaftswert: '%s'"), {Text}));
    body = body.substr(1, body.size() - 2);
  }
  uint32_t bits = 0;
  size_t start = 0;
  // Traced for "[akLeft, akTop]" with these as the first two names: the first pass sets bit 0, the
  // second trims the blank and sets bit 1, giving 3. A repeated name sets the same bit again.
  while (start <= body.size()) {
    size_t comma = body.find(',', start);
    if (comma == std::string::npos)
      comma = body.size();
    std::string name =
        Trim(std::string_view(body).substr(start, comma - start));
    // An empty last piece is skipped, so "[]" gives 0 and a trailing comma is tolerated. An empty
    // piece before a comma is looked up like a name and normally fails.
    if (!name.empty() || comma < body.size()) {
      auto it =
          std::find_if(Names.begin(), Names.end(),
                       [&](const std::string &n) { return SameText(n, name); });
      if (it == Names.end() || it - Names.begin() >= 32)
        throw EConvertError(
            Format(Utf8ToAnsi("Ungültiger Eigenschaftswert: '%s'"), {Text}));
      bits |= uint32_t(1) << (it - Names.begin());
    }
    start = comma + 1;
  }
  return bits;
}

std::string ColourPropertyText(uint32_t Colour) {
  return ColorToString(Colour);
}

// Tries the constant names first, then "$" with hex digits, then an integer.
uint32_t ColourFromPropertyText(const std::string &Text) {
  std::string t = Trim(Text);
  for (uint32_t c :
       {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
        clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite,
        clWindow, clBtnFace, clDefault})
    if (SameText(ColorToString(c), t))
      return c;
  int64_t v;
  // At most eight digits after the "$" keep the value within 32 bits, and checking each digit
  // first means stoul has nothing to throw for. The cast is needed because isxdigit is undefined
  // for negative char values.
  if (t.size() > 1 && t.size() <= 9 && t.front() == '$' &&
      std::all_of(t.begin() + 1, t.end(), [](char ch) {
        return std::isxdigit(static_cast<unsigned char>(ch));
      }))
    return static_cast<uint32_t>(std::stoul(t.substr(1), nullptr, 16));
  // Accepts the signed and the unsigned 32-bit range; a negative number keeps its bit pattern, so
  // -1 becomes FFFFFFFF hex.
  if (TryStrToInt64(t, v) && v >= INT32_MIN && v <= UINT32_MAX)
    return static_cast<uint32_t>(v);
  throw EConvertError(
      Format(Utf8ToAnsi("'%s' ist kein gültiger Farbwert"), {Text}));
}

// Created on the first call, so code running during static initialisation can already register
// classes.
TTypeRegistry &TTypeRegistry::Instance() {
  static TTypeRegistry Registry;
  return Registry;
}

// For a name already present the existing entry is returned and the new Parent and IsInstance are
// ignored. Entries are held by pointer, so references and parent links survive growth of the list.
TTypeInfo &
TTypeRegistry::RegisterClass(const std::string &Name, const TTypeInfo *Parent,
                             std::function<bool(const TObject &)> IsInstance) {
  for (auto &c : FClasses)
    if (c->ClassName() == Name)
      return *c;
  FClasses.push_back(
      std::make_unique<TTypeInfo>(Name, Parent, std::move(IsInstance)));
  return *FClasses.back();
}

const TTypeInfo *TTypeRegistry::Find(std::string_view Name) const {
  for (auto &c : FClasses)
    if (c->ClassName() == Name)
      return c.get();
  return nullptr;
}

// An object also matches the registered bases of its class, so the first match is not enough and
// the greatest depth wins. Starting at -1 lets a root with depth 0 win; on equal depth the class
// registered first stays.
const TTypeInfo *TTypeRegistry::TypeInfoOf(const TObject &Object) const {
  const TTypeInfo *best = nullptr;
  int32_t bestDepth = -1;
  for (auto &c : FClasses) {
    if (!c->IsInstance(Object))
      continue;
    int32_t depth = c->Depth();
    if (depth > bestDepth) {
      best = c.get();
      bestDepth = depth;
    }
  }
  return best;
}

// Destroys the entries, so class and property pointers obtained before must be dropped.
void TTypeRegistry::Clear() { FClasses.clear(); }

std::vector<const TPropertyInfo *> PublishedProperties(const TObject &Object) {
  const TTypeInfo *info = TTypeRegistry::Instance().TypeInfoOf(Object);
  return info != nullptr ? info->Properties()
                         : std::vector<const TPropertyInfo *>{};
}

// Null covers both an unregistered class and an unknown name.
const TPropertyInfo *FindPublishedProperty(const TObject &Object,
                                           std::string_view Name) {
  const TTypeInfo *info = TTypeRegistry::Instance().TypeInfoOf(Object);
  return info != nullptr ? info->FindProperty(Name) : nullptr;
}

namespace {

// Turns the null of the lookup into an EConvertError, so both text accessors below can use the
// result directly.
const TPropertyInfo &RequireProperty(const TObject &Object,
                                     std::string_view Name) {
  const TPropertyInfo *p = FindPublishedProperty(Object, Name);
  if (p == nullptr)
    throw EConvertError(
        Format("Eigenschaft %s existiert nicht", {std::string(Name)}));
  return *p;
}

} // namespace

std::string GetPropertyText(TObject &Object, std::string_view Name) {
  return RequireProperty(Object, Name).Get(Object);
}

void SetPropertyText(TObject &Object, std::string_view Name,
                     const std::string &Value) {
  const TPropertyInfo &p = RequireProperty(Object, Name);
  // Checked before the call because invoking an empty std::function would raise
  // std::bad_function_call instead of EConvertError.
  if (p.ReadOnly())
    throw EConvertError(
        Format(Utf8ToAnsi("Eigenschaft %s ist schreibgeschützt"),
               {std::string(Name)}));
  p.Set(Object, Value);
}
