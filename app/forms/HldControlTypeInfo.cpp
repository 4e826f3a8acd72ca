// The published properties of the form controls, registered once for the
// object inspector.  Each class lists its own properties in the order it
// declares them.
#include "app/forms/HldInspectorHost.h"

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
#include "app/forms/HldPublishedProperties.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/HldRelationEdit.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"

namespace {

using HldPublished::Publish;

// Short only for the lists below; it is undefined after them so that the single letter does not
// reach other code.
#define P HLD_PUBLISHED

// Parents have to be registered before their descendants, because each call takes the parent's
// type info as a pointer. A class therefore lists just its additions, and the rows of "TControl"
// reach the others through base.
void RegisterAll() {
  // What every control has of the class library's control.
  TTypeInfo &control =
      TTypeRegistry::Instance().Register<THldControlProps>("TControl", nullptr);
  // Reads the widget's live geometry, so the inspector shows a position changed by dragging or
  // layout without any stored copy.
  auto bound = [](THldControlProps &c) {
    return c.ControlWidget()->geometry();
  };
  // Changes one bound and hands the other three back as they are. Which is the index into b: 0
  // left, 1 top, 2 width, 3 height. With bounds 10, 20, 100, 30, index 2 and the value 150, the
  // call is SetControlBounds(10, 20, 150, 30).
  auto setBound = [bound](THldControlProps &c, int Which, int64_t v) {
    QRect r = bound(c);
    int32_t b[4] = {r.x(), r.y(), r.width(), r.height()};
    b[Which] = static_cast<int32_t>(v);
    c.SetControlBounds(b[0], b[1], b[2], b[3]);
  };
  // The accessors capture the helpers by value, since they are called long after RegisterAll has
  // returned. The index passed to setBound must fit the name of the row.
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
  // Parent of the classes below, except for the two that build on the label.
  const TTypeInfo *base = &control;

  // The edit keeps its alignment as the number of its TAlignment value.
  auto EditAlignment = [](TTypeInfo &Info, THldEdit *) {
    // The list of names and the number from Alignment() must count alike, as the inspector's
    // choice is passed straight to SetAlignment, narrowed to eight bits.
    Info.AddEnumeration<THldEdit>(
        "Alignment", HldPublished::EnumNames<TAlignment>(),
        [](THldEdit &e) { return static_cast<int32_t>(e.Alignment()); },
        [](THldEdit &e, int32_t v) { e.SetAlignment(static_cast<uint8_t>(v)); });
  };
  // Value lists are edited by the host's own editor, never typed.
  auto ValueList = [](TTypeInfo &Info, auto *Tag) {
    using T = std::remove_pointer_t<decltype(Tag)>;
    // Tag serves only to carry the class: for a THldComboBox pointer T becomes THldComboBox, so
    // one helper fits the combo box and the radio group. No getter or setter is given here.
    Info.AddObject<T>("ValueList", TPropertyKind::Object, "TStrings");
  };

  // The result is kept because the formula label needs it as its parent.
  const TTypeInfo *label = Publish<THldLabel>(
      "THldLabel", base, P(Alignment), P(Caption), P(Color), P(ElementType),
      P(Font), P(FontNo), P(FrameType), P(LineCount), P(HldName));
  // Inherits caption, font and colour rows from the label. LineCount is listed at both levels.
  const TTypeInfo *formula = Publish<THldFormulaLabel>(
      "THldFormulaLabel", label, P(DecNum), P(Formula), P(LineCount));
  // Third step of the chain: it has the formula's and the label's rows too, so a row added to
  // either also turns up here.
  Publish<THldReferenceLabel>("THldReferenceLabel", formula, P(ActionType),
                              P(OnClickAction));
  // Anchors is published here and for the line; Visible here and for the button.
  Publish<THldLabeledBevel>("THldLabeledBevel", base, P(Anchors), P(Caption),
                            P(Color), P(ElementType), P(Font), P(FontNo),
                            P(FrameType), P(Hint), P(HldName), P(Visible));
  Publish<THldLine>("THldLine", base, P(Anchors), P(Color), P(Direction),
                    P(ElementType), P(FrameType), P(Orientation), P(Style),
                    P(HldName));
  // Being based on "TControl", the timer also has the four bounds rows, which place it on the
  // form.
  Publish<THldTimer>("THldTimer", base, P(Enabled), P(ElementType),
                     P(FrameType), P(Interval), P(OnTimerAction), P(HldName));
  Publish<THldButton>("THldButton", base, P(Color), P(ElementType), P(FontNo),
                      P(FrameType), P(OnClickAction), P(HldName), P(Visible));
  Publish<THldPageControl>("THldPageControl", base, P(AlignClient), P(Color),
                           P(ElementType), P(FrameType), P(ShowTabs),
                           P(HldName));
  // The sheet publishes HldEnabled together with EnableCondition; the timer above has Enabled
  // instead.
  Publish<THldTabSheet>("THldTabSheet", base, P(EnableCondition), P(Color),
                        P(ElementType), P(FrameType), P(HldEnabled),
                        P(HldName));
  // EditAlignment stands where other classes have P(Alignment): Publish takes such a helper in the
  // same list as the macro entries, and its place there is the place of the row.
  Publish<THldEdit>("THldEdit", base, EditAlignment, P(AutoEntry), P(Color),
                    P(ColorFocused), P(Constraint), P(DataField), P(DecNum),
                    P(ElementType), P(EnableNewOnly), P(EnableCondition),
                    P(ErrorMessage), P(Font), P(FontNo), P(FrameType), P(Hint),
                    P(LineCount), P(MaxValue), P(MinValue), P(OnChangeAction),
                    P(OnClickAction), P(OnDblClickAction), P(OnEnterAction),
                    P(OnExitAction), P(Password), P(Pattern), P(Preset),
                    P(HldEnabled), P(HldName));
  // MinValue and MaxValue are shared with the edit and the combo box, but there is no Pattern and
  // no DecNum here.
  Publish<THldDateTimePicker>(
      "THldDateTimePicker", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Constraint), P(DataField), P(ElementType), P(EnableNewOnly),
      P(EnableCondition), P(ErrorMessage), P(Font), P(FontNo), P(FrameType),
      P(Hint), P(MaxValue), P(MinValue), P(OnChangeAction), P(OnClickAction),
      P(OnDblClickAction), P(OnEnterAction), P(OnExitAction), P(Preset),
      P(ShowNowButton),
      P(ShowClearButton), P(TimePortion), P(HldName));
  // Alignment goes through the macro here, not through the edit's helper, which is written for
  // THldEdit alone.
  Publish<THldCheckBox>(
      "THldCheckBox", base, P(AutoEntry), P(Alignment), P(Color),
      P(ColorFocused), P(Constraint), P(DataField), P(ElementType),
      P(EnableNewOnly), P(EnableCondition), P(ErrorMessage), P(Font),
      P(FontNo), P(FrameType), P(Hint), P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(Preset), P(HldName));
  // ValueList is the helper from above, placed next to the ValueListMode that goes with it.
  Publish<THldComboBox>(
      "THldComboBox", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Constraint), P(DataField), P(DefaultValue), P(ElementType),
      P(EnableNewOnly), P(EnableCondition), P(ErrorMessage), P(Font), P(FontNo),
      P(FrameType), P(Hint), P(MaxValue), P(MinValue), P(OnChangeAction),
      P(OnClickAction), P(OnDblClickAction), P(OnEnterAction), P(OnExitAction),
      P(Pattern), P(Preset), ValueList, P(ValueListMode), P(HldName));
  // Has the same ValueList helper as the combo box but no ValueListMode, and neither AutoEntry nor
  // ColorFocused.
  Publish<THldRadioGroup>(
      "THldRadioGroup", base, P(Caption), P(Color), P(Columns), P(Constraint),
      P(DataField), P(ElementType), P(EnableNewOnly), P(EnableCondition),
      P(ErrorMessage), P(Font), P(FontNo), P(FrameType), P(Hint),
      P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(Preset), ValueList, P(HldName));
  // Offers LookupColumns, which the relation edit does not, and leaves out OnClickAction,
  // Constraint and ErrorMessage.
  Publish<THldLookupTableEdit>(
      "THldLookupTableEdit", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Comment), P(DataField), P(ElementType), P(EnableCondition),
      P(EnableNewOnly), P(Font), P(FontNo), P(FrameType), P(Hint),
      P(LineCount), P(LookupColumns), P(LookupFilter), P(LookupFormName),
      P(LookupIndexName), P(LookupTable), P(OnChangeAction),
      P(OnDblClickAction), P(OnEnterAction), P(OnExitAction), P(Preset),
      P(HldEnabled), P(ValueListMode), P(HldName));
  // Shares the filter, form, index and table rows with the lookup edit; changes to those four
  // usually concern both lists.
  Publish<THldDBRelationEdit>(
      "THldDBRelationEdit", base, P(AutoEntry), P(Color), P(ColorFocused),
      P(Comment), P(DataField), P(ElementType), P(EnableCondition),
      P(EnableNewOnly), P(ErrorMessage), P(Font), P(FontNo), P(FrameType),
      P(Hint), P(LineCount), P(LookupFilter), P(LookupFormName), P(LookupIndexName),
      P(LookupTable), P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(HldName));
  Publish<THldMemo>(
      "THldMemo", base, P(AllowExport), P(Color), P(ColorFocused), P(DataField),
      P(ElementType), P(EnableNewOnly), P(EnableCondition), P(Font), P(FontNo),
      P(FrameType), P(OnChangeAction), P(OnDblClickAction), P(OnEnterAction),
      P(OnExitAction), P(Formatting), P(HldName), P(WantReturns), P(WordWrap));
  // An image shows no text of its own, so the font rows are left out.
  Publish<THldImage>(
      "THldImage", base, P(ActionType), P(AllowExport), P(Color), P(DataField),
      P(ElementType), P(EnableNewOnly), P(EnableCondition), P(FileName),
      P(FrameType), P(OnChangeAction), P(OnClickAction), P(OnDblClickAction),
      P(OnEnterAction), P(OnExitAction), P(ShowMode), P(HldName));
}

#undef P

} // namespace

void RegisterControlTypeInfo() {
  // A function-local static is initialised once, even with several threads calling, so repeated
  // calls register nothing twice. Should RegisterAll throw, the next call runs it again. The comma
  // expression only supplies a value to store.
  static const bool Registered = (RegisterAll(), true);
  (void)Registered;
}
