// What the controls' type information is made of: a published property
// found by name on the class it is declared for (Get<Name> or <Name> to
// read, Set<Name> to write; without a setter it is read-only), its kind
// taken from the accessor's type.  The form library's controls and the
// controls of the libraries above it register theirs with it.
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/forms/HldFrames.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldLabels.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"

namespace HldPublished {

// The order matters: AddTyped passes these names along with a mask in which bit i stands for
// TAnchorKind value i. The name at index 2, akRight, therefore goes with mask value 4.
inline const std::vector<std::string> AnchorNames = {"akLeft", "akTop",
                                                     "akRight", "akBottom"};

// The value names of the enumerations the controls publish.
template <typename E> std::vector<std::string> EnumNames() {
  // Each list is handed over beside the property's value cast to int32_t, so the names have to
  // stand in the numeric order of the enumerators. The last branch takes whatever enumeration has
  // no branch of its own; a newly published one needs its list added ahead of it.
  if constexpr (std::is_same_v<E, THldFrameType>)
    return {"ftNone",      "ftStandard", "ftThin",     "ftThick",
            "ftUnderline", "ftFlat",     "ftUltraFlat"};
  else if constexpr (std::is_same_v<E, TAlignment>)
    return {"taLeftJustify", "taRightJustify", "taCenter"};
  else if constexpr (std::is_same_v<E, THldLineDirection>)
    return {"ldHorizontal", "ldVertical"};
  else if constexpr (std::is_same_v<E, THldLineStyle>)
    return {"lsSimple", "lsDouble", "lsThick"};
  else if constexpr (std::is_same_v<E, THldLineOrientation>)
    return {"loLeftTop", "loMiddle", "loRightBottom"};
  else if constexpr (std::is_same_v<E, THldActionType>)
    return {"atMacro", "atUrl"};
  else if constexpr (std::is_same_v<E, TImageShowMode>)
    return {"ismNormal", "ismProportional", "ismStretch"};
  else
    return {"vlmAdditional", "vlmExclusive"}; // both value-list modes
}

// A colour is a plain integer by type, so AddTyped can tell it from a number only by the
// property's name. string_view makes this a comparison of the characters and not of the pointers.
inline bool IsColourName(const char *Name) {
  return std::string_view(Name) == "Color" ||
         std::string_view(Name) == "ColorFocused";
}

// Adds a property of value type V with the getter and (possibly empty)
// setter of class T.
template <typename T, typename V, typename TGet>
void AddTyped(TTypeInfo &Info, const char *Name, TGet Get,
              std::function<void(T &, V)> Set) {
  // V is already decayed, so getters returning a string by value or by const reference both end up
  // here.
  if constexpr (std::is_same_v<V, std::string>) {
    // The wrapper is made only when there is a setter. Wrapping an empty Set would give a function
    // that tests as present, and the property would no longer look read-only.
    std::function<void(T &, const std::string &)> set;
    if (Set)
      set = [Set](T &t, const std::string &v) { Set(t, v); };
    Info.AddText<T>(
        Name, [Get](T &t) { return std::string(Get(t)); }, set);
  } else if constexpr (std::is_same_v<V, bool>) {
    // This branch has to stand before the integral one, because bool is an integral type too and
    // would otherwise be published as a number.
    Info.AddBoolean<T>(
        Name, [Get](T &t) { return static_cast<bool>(Get(t)); }, Set);
  } else if constexpr (std::is_enum_v<V>) {
    std::function<void(T &, int32_t)> set;
    if (Set)
      set = [Set](T &t, int32_t v) { Set(t, static_cast<V>(v)); };
    Info.AddEnumeration<T>(
        Name, EnumNames<V>(),
        [Get](T &t) { return static_cast<int32_t>(Get(t)); }, set);
  } else if constexpr (std::is_same_v<V, TAnchors>) {
    std::function<void(T &, uint32_t)> set;
    if (Set)
      set = [Set](T &t, uint32_t bits) {
        // The set is built afresh from the mask, so an anchor whose bit is missing is dropped.
        // Mask 5 includes the kinds with values 0 and 2; bits above the fourth are ignored.
        TAnchors anchors;
        for (int i = 0; i < 4; ++i)
          if ((bits & (1u << i)) != 0)
            anchors.Include(static_cast<TAnchorKind>(i));
        Set(t, anchors);
      };
    Info.AddSet<T>(
        Name, AnchorNames,
        [Get](T &t) {
          TAnchors anchors = Get(t);
          // The reverse of the setter: kinds 0 and 3 give 1 + 8 = 9.
          uint32_t bits = 0;
          for (int i = 0; i < 4; ++i)
            if (anchors.Contains(static_cast<TAnchorKind>(i)))
              bits |= 1u << i;
          return bits;
        },
        set);
  } else if constexpr (std::is_same_v<V, TFont>) {
    // Get and Set stay unused here: a font is registered by name, kind and type name alone.
    Info.AddObject<T>(Name, TPropertyKind::Font, "TFont");
  } else {
    // Whatever reaches this branch has to be an integer; a property of another type stops the
    // build here instead of being converted silently.
    static_assert(std::is_integral_v<V>);
    if (IsColourName(Name)) {
      std::function<void(T &, uint32_t)> set;
      if (Set)
        set = [Set](T &t, uint32_t v) { Set(t, static_cast<V>(v)); };
      Info.AddColour<T>(
          Name, [Get](T &t) { return static_cast<uint32_t>(Get(t)); }, set);
    } else {
      std::function<void(T &, int64_t)> set;
      if (Set)
        set = [Set, Name](T &t, int64_t v) {
          // The range is tested on the 64-bit value, before the cast narrows it. For a uint8_t
          // property 255 is stored, while 256, which the cast would turn into 0, raises the error
          // naming 0 and 255.
          if (v < std::numeric_limits<V>::min() ||
              v > std::numeric_limits<V>::max())
            throw EConvertError(
                Format(Utf8ToAnsi("Der Wert muss zwischen %d und %d liegen"),
                       {int64_t(std::numeric_limits<V>::min()),
                        int64_t(std::numeric_limits<V>::max())}));
          Set(t, static_cast<V>(v));
        };
      Info.AddInteger<T>(
          Name, [Get](T &t) { return static_cast<int64_t>(Get(t)); }, set);
    }
  }
}

// The fold over the comma operator runs the adders from left to right, so properties are added in
// the order of the arguments. The null T pointer only carries the class type to the adder, which
// reads it with decltype and never follows it. The returned pointer refers to the registry's own
// entry.
template <typename T, typename... TAdders>
const TTypeInfo *Publish(const char *ClassName, const TTypeInfo *Parent,
                         TAdders... Adders) {
  TTypeInfo &info = TTypeRegistry::Instance().Register<T>(ClassName, Parent);
  (Adders(info, static_cast<T *>(nullptr)), ...);
  return &info;
}

}  // namespace HldPublished

// One published property found by name on the class the adder is called for.
#define HLD_PUBLISHED(N)                                                       \
  [](TTypeInfo &Info, auto *Tag) {                                             \
    using T = std::remove_pointer_t<decltype(Tag)>;                            \
    auto get = [](T &t) -> decltype(auto) {                                    \
      if constexpr (requires { t.Get##N(); })                                  \
        return t.Get##N();                                                     \
      else                                                                     \
        return t.N();                                                          \
    };                                                                         \
    using V = std::decay_t<decltype(get(std::declval<T &>()))>;                \
    std::function<void(T &, V)> set;                                           \
    if constexpr (requires(T & t, V v) { t.Set##N(v); })                       \
      set = [](T &t, V v) { t.Set##N(v); };                                    \
    HldPublished::AddTyped<T, V>(Info, #N, get, set);                          \
  }
