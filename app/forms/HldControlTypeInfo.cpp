// The published properties of the form controls, registered once for the
// object inspector.  Each class lists its own properties in the order it
// declares them; the accessors are found by name: Get<Name> or <Name> to
// read, Set<Name> to write (without one the property is read-only).
#include "app/forms/HldInspectorHost.h"

#include <limits>
#include <type_traits>

#include "app/forms/HldCheckBox.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldDateTimePicker.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldMemo.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/HldRelationEdit.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"

namespace {

const std::vector<std::string> AnchorNames = {"akLeft", "akTop", "akRight",
                                              "akBottom"};

// The value names of the enumerations the controls publish.
template <typename E> std::vector<std::string> EnumNames() {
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

bool IsColourName(const char *Name) {
  return std::string_view(Name) == "Color" ||
         std::string_view(Name) == "ColorFocused";
}

// Adds a property of value type V with the getter and (possibly empty)
// setter of class T.
template <typename T, typename V, typename TGet>
void AddTyped(TTypeInfo &Info, const char *Name, TGet Get,
              std::function<void(T &, V)> Set) {
  if constexpr (std::is_same_v<V, std::string>) {
    std::function<void(T &, const std::string &)> set;
    if (Set)
      set = [Set](T &t, const std::string &v) { Set(t, v); };
    Info.AddText<T>(
        Name, [Get](T &t) { return std::string(Get(t)); }, set);
  } else if constexpr (std::is_same_v<V, bool>) {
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
          uint32_t bits = 0;
          for (int i = 0; i < 4; ++i)
            if (anchors.Contains(static_cast<TAnchorKind>(i)))
              bits |= 1u << i;
          return bits;
        },
        set);
  } else if constexpr (std::is_same_v<V, TFont>) {
    Info.AddObject<T>(Name, TPropertyKind::Font, "TFont");
  } else {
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

} // namespace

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
    AddTyped<T, V>(Info, #N, get, set);                                        \
  }

namespace {

template <typename T, typename... TAdders>
const TTypeInfo *Publish(const char *ClassName, const TTypeInfo *Parent,
                         TAdders... Adders) {
  TTypeInfo &info = TTypeRegistry::Instance().Register<T>(ClassName, Parent);
  (Adders(info, static_cast<T *>(nullptr)), ...);
  return &info;
}

#define P HLD_PUBLISHED

void RegisterAll() {
  // What every control has of the class library's control.
  TTypeInfo &control =
      TTypeRegistry::Instance().Register<THldControlProps>("TControl", nullptr);
  auto bound = [](THldControlProps &c) {
    return c.ControlWidget()->geometry();
  };
  auto setBound = [bound](THldControlProps &c, int Which, int64_t v) {
    QRect r = bound(c);
    int32_t b[4] = {r.x(), r.y(), r.width(), r.height()};
    b[Which] = static_cast<int32_t>(v);
    c.SetControlBounds(b[0], b[1], b[2], b[3]);
  };
  control.AddInteger<THldControlProps>(
      "Left", [bound](THldControlProps &c) { return bound(c).x(); },
      [setBound](THldControlProps &c, int64_t v) { setBound(c, 0, v); });
  control.AddInteger<THldControlProps>(
      "Top", [bound](THldControlProps &c) { return bound(c).y(); },
      [setBound](THldControlProps &c, int64_t v) { setBound(c, 1, v); });
  control.AddInteger<THldControlProps>(
      "Width", [bound](THldControlProps &c) { return bound(c).width(); },
      [setBound](THldControlProps &c, int64_t v) { setBound(c, 2, v); });
  control.AddInteger<THldControlProps>(
      "Height", [bound](THldControlProps &c) { return bound(c).height(); },
      [setBound](THldControlProps &c, int64_t v) { setBound(c, 3, v); });
  const TTypeInfo *base = &control;

  const TTypeInfo *label = Publish<THldLabel>(
      "THldLabel", base, P(Alignment), P(Caption), P(Color), P(ElementType),
      P(Font), P(FontNo), P(FrameType), P(LineCount), P(HldName));
  const TTypeInfo *formula = Publish<THldFormulaLabel>(
      "THldFormulaLabel", label, P(DecNum), P(Formula), P(LineCount));
  Publish<THldReferenceLabel>("THldReferenceLabel", formula, P(ActionType),
                              P(OnClickAction));
  Publish<THldLabeledBevel>("THldLabeledBevel", base, P(Anchors), P(Caption),
                            P(Color), P(ElementType), P(Font), P(FontNo),
                            P(FrameType), P(Hint), P(HldName), P(Visible));
  Publish<THldLine>("THldLine", base, P(Anchors), P(Color), P(Direction),
                    P(ElementType), P(FrameType), P(Orientation), P(Style),
                    P(HldName));
  Publish<THldTimer>("THldTimer", base, P(Enabled), P(ElementType),
                     P(FrameType), P(Interval), P(OnTimerAction), P(HldName));
  Publish<THldButton>("THldButton", base, P(Color), P(ElementType), P(FontNo),
                      P(FrameType), P(OnClickAction), P(HldName), P(Visible));
  Publish<THldPageControl>("THldPageControl", base, P(AlignClient), P(Color),
                           P(ElementType), P(FrameType), P(ShowTabs),
                           P(HldName));
  Publish<THldTabSheet>("THldTabSheet", base, P(EnableCondition), P(Color),
                        P(ElementType), P(FrameType), P(HldEnabled),
                        P(HldName));
  Publish<THldEdit>("THldEdit", base, P(AutoEntry), P(Color), P(ColorFocused),
                    P(Constraint), P(DataField), P(DecNum), P(ElementType),
                    P(EnableNewOnly), P(EnableCondition), P(ErrorMessage),
                    P(Font), P(FontNo), P(FrameType), P(LineCount), P(MaxValue),
                    P(MinValue), P(OnChangeAction), P(OnClickAction),
                    P(OnDblClickAction), P(OnEnterAction), P(OnExitAction),
                    P(Pattern), P(Preset), P(HldEnabled), P(HldName));
  Publish<THldDateTimePicker>(
      "THldDateTimePicker", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Constraint), P(DataField), P(ElementType), P(EnableNewOnly),
      P(EnableCondition), P(ErrorMessage), P(Font), P(FontNo), P(FrameType),
      P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(Preset), P(ShowNowButton),
      P(ShowClearButton), P(TimePortion), P(HldName));
  Publish<THldCheckBox>(
      "THldCheckBox", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Constraint), P(DataField), P(ElementType), P(EnableNewOnly),
      P(EnableCondition), P(ErrorMessage), P(Font), P(FontNo), P(FrameType),
      P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(Preset), P(HldName));
  Publish<THldComboBox>(
      "THldComboBox", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Constraint), P(DataField), P(DefaultValue), P(ElementType),
      P(EnableNewOnly), P(EnableCondition), P(ErrorMessage), P(Font), P(FontNo),
      P(FrameType), P(MaxValue), P(MinValue), P(OnChangeAction),
      P(OnClickAction), P(OnDblClickAction), P(OnEnterAction), P(OnExitAction),
      P(Pattern), P(Preset), P(ValueListMode), P(HldName));
  Publish<THldRadioGroup>(
      "THldRadioGroup", base, P(Caption), P(Color), P(Constraint), P(DataField),
      P(ElementType), P(EnableNewOnly), P(EnableCondition), P(ErrorMessage),
      P(Font), P(FontNo), P(FrameType), P(OnChangeAction), P(OnClickAction),
      P(OnDblClickAction), P(OnEnterAction), P(OnExitAction), P(Preset),
      P(HldName));
  Publish<THldLookupTableEdit>(
      "THldLookupTableEdit", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Comment), P(DataField), P(ElementType), P(EnableCondition),
      P(EnableNewOnly), P(Font), P(FontNo), P(FrameType), P(LookupColumns),
      P(OnChangeAction), P(OnDblClickAction), P(OnEnterAction), P(OnExitAction),
      P(Preset), P(HldEnabled), P(ValueListMode), P(HldName));
  Publish<THldMemo>(
      "THldMemo", base, P(AllowExport), P(Color), P(ColorFocused), P(DataField),
      P(ElementType), P(EnableNewOnly), P(EnableCondition), P(Font), P(FontNo),
      P(FrameType), P(OnChangeAction), P(OnDblClickAction), P(OnEnterAction),
      P(OnExitAction), P(Formatting), P(HldName), P(WantReturns), P(WordWrap));
  Publish<THldImage>(
      "THldImage", base, P(ActionType), P(AllowExport), P(Color), P(DataField),
      P(ElementType), P(EnableNewOnly), P(EnableCondition), P(FileName),
      P(FrameType), P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(ShowMode), P(HldName));
}

#undef P

} // namespace

void RegisterControlTypeInfo() {
  static const bool Registered = (RegisterAll(), true);
  (void)Registered;
}
