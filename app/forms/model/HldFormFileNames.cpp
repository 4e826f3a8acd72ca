/*
 * Gives form elements valid names without searching the form for each one. ConvertOldElementNames
 * first fills an index with the names of the whole form, then walks the form again in the same
 * order and records in the index whatever name it changes. Names are counted under their
 * upper-cased form, because several elements may carry the same one.
 */
#include "app/forms/model/HldFormFileNames.h"

#include "app/forms/model/HldMask.h"
#include "foundation/CharRules.h"
#include "language/values/EasyIdentifiers.h"

namespace {

// Calls Visit for every element of the pages, going into page controls and
// sub-forms as they are met.
template <typename F>
void VisitPage(const THldMaskPage& Page, F& Visit);

template <typename F>
void VisitForm(const THldMask& Form, F& Visit) {
  for (int32_t p = 0; p < Form.GetPageCount(); ++p) VisitPage(*Form.GetPage(p), Visit);
}

template <typename F>
void VisitPage(const THldMaskPage& Page, F& Visit) {
  for (int32_t e = 0; e < Page.GetElementCount(); ++e) {
    THldMaskElement& element = *Page.GetElement(e);
    // The element comes before those inside it, so outer elements get the lower numbers. Page is
    // const but its elements are not, which lets the conversion write names through the same walk.
    Visit(element);
    for (int32_t i = 0; i < element.GetInnerPageCount(); ++i) VisitPage(*element.GetInnerPage(i), Visit);
    if (const THldMask* inner = element.GetInnerForm()) VisitForm(*inner, Visit);
  }
}

constexpr size_t kMaxStoredName = 255;

}  // namespace

THldElementNameIndex::THldElementNameIndex(const THldMask& Form) {
  auto add = [this](const THldMaskElement& Element) {
    if (!Element.Name.empty()) Add(Element.Name);
  };
  VisitForm(Form, add);
}

std::string THldElementNameIndex::Key(std::string_view Name) {
  std::string key(Name);
  for (char& c : key) c = UpCaseLatin1(c);
  return key;
}

bool THldElementNameIndex::Contains(std::string_view Name) const { return FNames.count(Key(Name)) != 0; }

void THldElementNameIndex::Add(std::string_view Name) { ++FNames[Key(Name)]; }

void THldElementNameIndex::Remove(std::string_view Name) {
  auto it = FNames.find(Key(Name));
  // A name held by two elements has count 2; removing one leaves 1, and the name still counts as
  // taken.
  if (it != FNames.end() && --it->second == 0) FNames.erase(it);
}

std::string THldElementNameIndex::MakeUniqueName(int16_t ElementType) {
  const std::string prefix(ElementTypePrefix(ElementType));
  // Names of this prefix are only ever added while the index lives, so the
  // first free number never lies below the last one given.
  int32_t& next = FNextNumber.try_emplace(Key(prefix), 1).first->second;
  while (Contains(prefix + std::to_string(next))) ++next;
  // The cursor stays on the number given, so a second call without an Add in between returns the
  // same name.
  return prefix + std::to_string(next);
}

std::string THldElementNameIndex::MakeValidName(std::string_view Name, int16_t ElementType) {
  const std::string_view stored = Name.substr(0, kMaxStoredName);
  if (IsValidEasyIdentifier(stored)) return std::string(stored);
  std::string made = MakeEasyIdentifier(stored);
  // The language wants a letter first and at most 40 characters.
  if (made.empty() || !IsEasyLetter(made[0])) made.insert(made.begin(), 'E');
  if (made.size() > EasyMaxIdentifier) made.resize(EasyMaxIdentifier);
  // "1. Wert" becomes "E___Wert"; if some element is already called "e___wert", the keys are equal
  // and a numbered name is given instead.
  if (Contains(made)) return MakeUniqueName(ElementType);
  return made;
}

void ConvertOldElementNames(THldMask& Form) {
  THldElementNameIndex names(Form);
  auto convert = [&](THldMaskElement& Element) {
    std::string name = Element.Name;
    if (name.empty()) {
      name = names.MakeUniqueName(Element.ElementType);
      // Added at once, otherwise the next unnamed element of this type would get the same number.
      names.Add(name);
    }
    const std::string valid = names.MakeValidName(name, Element.ElementType);
    if (valid != name) {
      names.Remove(name);
      names.Add(valid);
    }
    Element.Name = valid;
  };
  VisitForm(Form, convert);
}
