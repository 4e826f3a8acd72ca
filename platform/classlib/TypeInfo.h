// The published properties of a class, as the object inspector reads and
// writes them: each registered class lists its own properties in
// declaration order after those of its parent, and every property is read
// and written as text.
//
// Texts are Windows-1252.  A setter that cannot take a text raises
// EConvertError and leaves the object as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/SysUtils.h"

enum class TPropertyKind : uint8_t {
  Integer,
  Text,
  Boolean,
  Enumeration,
  Set,
  Colour,
  Font,
  Object
};

struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind = TPropertyKind::Text;
  // The names of an enumeration's values, or of a set's elements, in the
  // order of their numbers.
  std::vector<std::string> Names;
  std::function<std::string(TObject &Instance)> Get;
  // Empty for a read-only property.
  std::function<void(TObject &Instance, const std::string &Value)> Set;

  bool ReadOnly() const { return !Set; }
};

class TTypeInfo {
public:
  TTypeInfo(std::string ClassName, const TTypeInfo *Parent,
            std::function<bool(const TObject &)> IsInstance)
      : FClassName(std::move(ClassName)), FParent(Parent),
        FIsInstance(std::move(IsInstance)) {}

  const std::string &ClassName() const { return FClassName; }
  const TTypeInfo *Parent() const { return FParent; }
  bool IsInstance(const TObject &Object) const { return FIsInstance(Object); }
  // The number of classes above this one.
  int32_t Depth() const;

  // The parent's properties, then the own ones.  A property re-declared
  // by a descendant keeps its parent's place and takes the new accessors.
  std::vector<const TPropertyInfo *> Properties() const;
  // Exact, case-sensitive; null when the class has no such property.
  const TPropertyInfo *FindProperty(std::string_view Name) const;

  TTypeInfo &Add(TPropertyInfo Property);

  // Typed helpers: the getter and setter see the class's own type.
  template <typename T>
  TTypeInfo &AddText(std::string Name, std::function<std::string(T &)> Get,
                     std::function<void(T &, const std::string &)> Set = {});
  template <typename T>
  TTypeInfo &AddInteger(std::string Name, std::function<int64_t(T &)> Get,
                        std::function<void(T &, int64_t)> Set = {});
  template <typename T>
  TTypeInfo &AddBoolean(std::string Name, std::function<bool(T &)> Get,
                        std::function<void(T &, bool)> Set = {});
  template <typename T>
  TTypeInfo &AddEnumeration(std::string Name, std::vector<std::string> Names,
                            std::function<int32_t(T &)> Get,
                            std::function<void(T &, int32_t)> Set = {});
  // A set as the bits of its elements' numbers.
  template <typename T>
  TTypeInfo &AddSet(std::string Name, std::vector<std::string> Names,
                    std::function<uint32_t(T &)> Get,
                    std::function<void(T &, uint32_t)> Set = {});
  template <typename T>
  TTypeInfo &AddColour(std::string Name, std::function<uint32_t(T &)> Get,
                       std::function<void(T &, uint32_t)> Set = {});
  // A font or another object: shown as "(TFont)", edited by the host.
  template <typename T>
  TTypeInfo &AddObject(std::string Name, TPropertyKind Kind,
                       std::string ClassName);

private:
  template <typename T> static T &Cast(TObject &Object) {
    return dynamic_cast<T &>(Object);
  }
  std::string FClassName;
  const TTypeInfo *FParent;
  std::function<bool(const TObject &)> FIsInstance;
  std::vector<TPropertyInfo> FOwn;
};

// Text conversions of the property kinds.  The ones from text raise
// EConvertError for a text they cannot read.
std::string IntegerPropertyText(int64_t Value);
int64_t IntegerFromPropertyText(const std::string &Text);
std::string BooleanPropertyText(bool Value);
// "True" or "False", in any letter case.
bool BooleanFromPropertyText(const std::string &Text);
// The number of Text among Names, exactly.
int32_t EnumerationFromPropertyText(const std::vector<std::string> &Names,
                                    const std::string &Text);
// "[akLeft,akTop]".
std::string SetPropertyText(const std::vector<std::string> &Names,
                            uint32_t Bits);
// Brackets optional, blanks around the names ignored, names compared
// ignoring case.
uint32_t SetFromPropertyText(const std::vector<std::string> &Names,
                             const std::string &Text);
// A colour constant's name ("clRed"), "$" and hex digits, or a decimal.
uint32_t ColourFromPropertyText(const std::string &Text);

// The process-wide register of classes.
class TTypeRegistry {
public:
  static TTypeRegistry &Instance();

  // Registers Class under Name after Parent (null for a root), or returns
  // the class registered under that name before.
  template <typename T>
  TTypeInfo &Register(const std::string &Name, const TTypeInfo *Parent);
  // The registered class of that name, or null.
  const TTypeInfo *Find(std::string_view Name) const;
  // The most derived registered class that Object is an instance of; null
  // when none.
  const TTypeInfo *TypeInfoOf(const TObject &Object) const;
  void Clear();

private:
  TTypeInfo &RegisterClass(const std::string &Name, const TTypeInfo *Parent,
                           std::function<bool(const TObject &)> IsInstance);
  std::vector<std::unique_ptr<TTypeInfo>> FClasses;
};

// The published properties of Object in type-information order; empty for
// an object of no registered class.
std::vector<const TPropertyInfo *> PublishedProperties(const TObject &Object);
// Null when Object has no such published property.
const TPropertyInfo *FindPublishedProperty(const TObject &Object,
                                           std::string_view Name);
// Raises EConvertError for a property Object does not publish.
std::string GetPropertyText(TObject &Object, std::string_view Name);
// Raises EConvertError for a read-only or missing property and for a text
// the setter refuses.
void SetPropertyText(TObject &Object, std::string_view Name,
                     const std::string &Value);

// --- template definitions ---

template <typename T>
TTypeInfo &
TTypeInfo::AddText(std::string Name, std::function<std::string(T &)> Get,
                   std::function<void(T &, const std::string &)> Set) {
  TPropertyInfo p{std::move(Name),
                  TPropertyKind::Text,
                  {},
                  [Get](TObject &o) { return Get(Cast<T>(o)); },
                  {}};
  if (Set)
    p.Set = [Set](TObject &o, const std::string &v) { Set(Cast<T>(o), v); };
  return Add(std::move(p));
}

template <typename T>
TTypeInfo &TTypeInfo::AddInteger(std::string Name,
                                 std::function<int64_t(T &)> Get,
                                 std::function<void(T &, int64_t)> Set) {
  TPropertyInfo p{
      std::move(Name),
      TPropertyKind::Integer,
      {},
      [Get](TObject &o) { return IntegerPropertyText(Get(Cast<T>(o))); },
      {}};
  if (Set)
    p.Set = [Set](TObject &o, const std::string &v) {
      Set(Cast<T>(o), IntegerFromPropertyText(v));
    };
  return Add(std::move(p));
}

template <typename T>
TTypeInfo &TTypeInfo::AddBoolean(std::string Name, std::function<bool(T &)> Get,
                                 std::function<void(T &, bool)> Set) {
  TPropertyInfo p{
      std::move(Name),
      TPropertyKind::Boolean,
      {"False", "True"},
      [Get](TObject &o) { return BooleanPropertyText(Get(Cast<T>(o))); },
      {}};
  if (Set)
    p.Set = [Set](TObject &o, const std::string &v) {
      Set(Cast<T>(o), BooleanFromPropertyText(v));
    };
  return Add(std::move(p));
}

template <typename T>
TTypeInfo &TTypeInfo::AddEnumeration(std::string Name,
                                     std::vector<std::string> Names,
                                     std::function<int32_t(T &)> Get,
                                     std::function<void(T &, int32_t)> Set) {
  TPropertyInfo p{std::move(Name), TPropertyKind::Enumeration, Names, {}, {}};
  p.Get = [Get, Names](TObject &o) {
    int32_t v = Get(Cast<T>(o));
    return v >= 0 && static_cast<size_t>(v) < Names.size()
               ? Names[static_cast<size_t>(v)]
               : IntegerPropertyText(v);
  };
  if (Set)
    p.Set = [Set, Names](TObject &o, const std::string &v) {
      Set(Cast<T>(o), EnumerationFromPropertyText(Names, v));
    };
  return Add(std::move(p));
}

template <typename T>
TTypeInfo &TTypeInfo::AddSet(std::string Name, std::vector<std::string> Names,
                             std::function<uint32_t(T &)> Get,
                             std::function<void(T &, uint32_t)> Set) {
  TPropertyInfo p{std::move(Name), TPropertyKind::Set, Names, {}, {}};
  p.Get = [Get, Names](TObject &o) {
    return SetPropertyText(Names, Get(Cast<T>(o)));
  };
  if (Set)
    p.Set = [Set, Names](TObject &o, const std::string &v) {
      Set(Cast<T>(o), SetFromPropertyText(Names, v));
    };
  return Add(std::move(p));
}

std::string ColourPropertyText(uint32_t Colour);

template <typename T>
TTypeInfo &TTypeInfo::AddColour(std::string Name,
                                std::function<uint32_t(T &)> Get,
                                std::function<void(T &, uint32_t)> Set) {
  TPropertyInfo p{
      std::move(Name),
      TPropertyKind::Colour,
      {},
      [Get](TObject &o) { return ColourPropertyText(Get(Cast<T>(o))); },
      {}};
  if (Set)
    p.Set = [Set](TObject &o, const std::string &v) {
      Set(Cast<T>(o), ColourFromPropertyText(v));
    };
  return Add(std::move(p));
}

template <typename T>
TTypeInfo &TTypeInfo::AddObject(std::string Name, TPropertyKind Kind,
                                std::string ClassName) {
  std::string text = "(" + ClassName + ")";
  return Add(TPropertyInfo{
      std::move(Name), Kind, {}, [text](TObject &) { return text; }, {}});
}

template <typename T>
TTypeInfo &TTypeRegistry::Register(const std::string &Name,
                                   const TTypeInfo *Parent) {
  return RegisterClass(Name, Parent, [](const TObject &o) {
    return dynamic_cast<const T *>(&o) != nullptr;
  });
}
