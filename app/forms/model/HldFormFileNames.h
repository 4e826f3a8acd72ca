// Element names that a form makes for its elements: the conversion of old
// names while a form file loads, and the names of the default forms.
//
// The index holds every element name of one form, its page controls and
// sub-forms included, compared by upper-casing each Windows-1252 character,
// and one next-number cursor per name prefix: a unique name costs a hash
// look-up instead of a walk over all elements for every number tried.  It
// gives the names that FindElement and MakeUniqueElementName give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class THldMask;

class THldElementNameIndex {
public:
  explicit THldElementNameIndex(const THldMask& Form);

  bool Contains(std::string_view Name) const;
  void Add(std::string_view Name);
  void Remove(std::string_view Name);
  // The type's name prefix and the first number from 1 that no element
  // uses.  The name is not added.
  std::string MakeUniqueName(int16_t ElementType);
  // Name when it is a valid identifier of the language; otherwise the
  // identifier made from it (a letter put first where it would start with
  // "_", cut to 40 characters), or a unique name when that one is taken.
  // The name is not added.
  std::string MakeValidName(std::string_view Name, int16_t ElementType);

private:
  static std::string Key(std::string_view Name);
  std::unordered_map<std::string, int32_t> FNames;
  std::unordered_map<std::string, int32_t> FNextNumber;
};

// Gives every element of Form (and of its page controls and sub-forms) a
// valid, unique name: the conversion of forms older than version 59.
void ConvertOldElementNames(THldMask& Form);
