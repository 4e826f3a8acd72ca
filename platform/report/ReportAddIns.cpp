/*
 * Keeps the add-in classes in one table whose index is the tool bar position. Gaps are entries
 * with an empty class name, which the lookups treat as absent. Registering writes into the table,
 * creating goes through the name search, and a reset puts the built-in table back.
 */
#include "platform/report/ReportAddIns.h"

#include <vector>

#include "platform/classlib/SysUtils.h"

namespace {

std::vector<TRpAddInClass> BuiltIns() {
  std::vector<TRpAddInClass> classes(1);
  classes[0].ClassName = "TRpRichTextView";
  classes[0].Hint = "Formatierter Text";
  classes[0].Create = [] { return std::make_unique<TRpRichTextView>(); };
  return classes;
}

// Built on the first call, so code that registers during static initialization finds the built-ins
// already in place.
std::vector<TRpAddInClass>& Classes() {
  static std::vector<TRpAddInClass> classes = BuiltIns();
  return classes;
}

}  // namespace

void RpRegisterAddIn(int32_t Position, TRpAddInClass Class) {
  if (Position < 0 || Class.ClassName.empty() || !Class.Create) {
    throw Exception(Format("Ungültige Zusatzklasse \"%s\" an Position %d.", {Class.ClassName, Position}));
  }
  const int32_t found = RpFindAddIn(Class.ClassName);
  // Finding the name at the same position is allowed and replaces the entry.
  if (found >= 0 && found != Position) {
    throw Exception(Format("Die Zusatzklasse \"%s\" ist bereits an Position %d.", {Class.ClassName, found}));
  }
  std::vector<TRpAddInClass>& classes = Classes();
  // Position 2 in a table of one makes three entries, with 1 left as a gap. Growing can move the
  // entries, so a pointer from RpAddInAt must not be kept across a registration.
  if (static_cast<size_t>(Position) >= classes.size()) classes.resize(static_cast<size_t>(Position) + 1);
  classes[static_cast<size_t>(Position)] = std::move(Class);
}

int32_t RpAddInCount() { return static_cast<int32_t>(Classes().size()); }

const TRpAddInClass* RpAddInAt(int32_t Position) {
  const std::vector<TRpAddInClass>& classes = Classes();
  if (Position < 0 || static_cast<size_t>(Position) >= classes.size()) return nullptr;
  const TRpAddInClass& c = classes[static_cast<size_t>(Position)];
  return c.ClassName.empty() ? nullptr : &c;
}

int32_t RpFindAddIn(std::string_view ClassName) {
  const std::vector<TRpAddInClass>& classes = Classes();
  for (size_t i = 0; i < classes.size(); ++i) {
    // Gaps are skipped, so a search for an empty name answers -1 and not the first gap.
    if (!classes[i].ClassName.empty() && SameText(classes[i].ClassName, ClassName)) return static_cast<int32_t>(i);
  }
  return -1;
}

std::unique_ptr<TRpView> RpCreateAddIn(std::string_view ClassName) {
  const int32_t position = RpFindAddIn(ClassName);
  return position < 0 ? nullptr : Classes()[static_cast<size_t>(position)].Create();
}

void RpResetAddIns() { Classes() = BuiltIns(); }
