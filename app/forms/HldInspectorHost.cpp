/*
 * Lets an inspected object answer the inspector's questions about its own rows.
 * ConnectInspectorHost gives the inspector a set of lambdas without captures; each casts the
 * instance to IHldInspectable, forwards the property name and returns whether the object has
 * answered. Where a display text, list, button kind or flag is not answered, the output argument
 * stays untouched and the inspector's own answer holds.
 */
#include "app/forms/HldInspectorHost.h"

#include "app/forms/HldInspectable.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// The pointer form of dynamic_cast gives null for an object without the interface, where the
// reference form would throw.
IHldInspectable *Inspectable(TObject &Instance) {
  return dynamic_cast<IHldInspectable *>(&Instance);
}

} // namespace

void ConnectInspectorHost(TInspector &Inspector) {
  TInspectorHooks &hooks = Inspector.Hooks;
  hooks.OnGetDisplayName = [](TObject &o, const TPropertyInfo &p,
                              std::string &Name) {
    IHldInspectable *i = Inspectable(o);
    if (i != nullptr)
      Name = i->GetDisplayName(p.Name);
    return i != nullptr;
  };
  hooks.OnGetDisplayValue = [](TObject &o, const TPropertyInfo &p,
                               std::string &Value) {
    IHldInspectable *i = Inspectable(o);
    if (i != nullptr)
      i->GetDisplayValue(p.Name, Value);
    return i != nullptr;
  };
  // An empty list leaves the inspector's own (an enumeration's names).
  hooks.OnGetValueList = [](TObject &o, const TPropertyInfo &p,
                            std::vector<std::string> &List) {
    IHldInspectable *i = Inspectable(o);
    std::unique_ptr<TStringList> list =
        i != nullptr ? i->GetValueList(p.Name) : nullptr;
    if (list == nullptr || list->Count() == 0)
      return false;
    List = list->Strings();
    return true;
  };
  // "No button" leaves the inspector's own kind (a list for enumerations).
  hooks.OnGetButtonKind = [](TObject &o, const TPropertyInfo &p,
                             uint8_t &Kind) {
    IHldInspectable *i = Inspectable(o);
    // An object without the interface and one that answers 0 end the same way. A label's Alignment
    // gives 1, so Kind becomes 1.
    uint8_t kind = i != nullptr ? i->GetButtonType(p.Name) : 0;
    if (kind != 0)
      Kind = kind;
    return kind != 0;
  };
  hooks.OnIsReadOnly = [](TObject &o, const TPropertyInfo &p, bool &ReadOnly) {
    IHldInspectable *i = Inspectable(o);
    if (i != nullptr)
      ReadOnly = i->IsPropertyReadOnly(p.Name);
    return i != nullptr;
  };
  hooks.OnIsVisible = [](TObject &o, const TPropertyInfo &p, bool &Visible) {
    IHldInspectable *i = Inspectable(o);
    if (i != nullptr)
      Visible = i->IsPropertyVisible(p.Name);
    return i != nullptr;
  };
  hooks.OnSetValue = [](TObject &o, const TPropertyInfo &p,
                        const std::string &Value) {
    IHldInspectable *i = Inspectable(o);
    // False also comes from an object that implements the interface but declines the value; the
    // inspector then assigns it itself.
    return i != nullptr && i->SetPropertyValue(p.Name, Value);
  };
  hooks.OnEditProperty = [](TObject &o, const TPropertyInfo &p, bool &PassOn) {
    IHldInspectable *i = Inspectable(o);
    return i != nullptr && i->EditProperty(p.Name, PassOn);
  };
}
