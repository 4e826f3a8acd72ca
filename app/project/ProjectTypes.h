// The enumerations and sets that the project model publishes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

enum class TApplicationType : uint16_t { atMDI = 0, atSDI = 1 };
enum class THelpLevel : uint16_t { hlNone = 0, hlStandard = 1, hlContext = 2 };
enum class TDatabaseType : uint8_t { dtDirectory = 0, dtSingleFile = 1 };
enum class TTablePosition : uint16_t { tpLocal = 0, tpProject = 1, tpInstall = 2 };

enum class TTableRight : uint8_t { trAppend, trEdit, trDelete, trIndex };
enum class TFormRight : uint8_t { frAppend, frEdit, frDelete };
enum class TFormUse : uint8_t { fuUserMode, fuLinkedRecords, fuAllowClose, fuShowPanel, fuFormContext };

// A set of members of E; member n is bit n of its value.
template <typename E>
class TProjectSet {
public:
  constexpr TProjectSet() = default;
  constexpr TProjectSet(std::initializer_list<E> Members) {
    for (E m : Members) FBits |= Bit(m);
  }
  static constexpr TProjectSet FromValue(uint8_t Bits) {
    TProjectSet s;
    s.FBits = Bits;
    return s;
  }
  constexpr bool Contains(E Member) const { return (FBits & Bit(Member)) != 0; }
  constexpr uint8_t Value() const { return FBits; }
  constexpr bool operator==(const TProjectSet&) const = default;

private:
  static constexpr uint8_t Bit(E Member) { return uint8_t(1u << uint8_t(Member)); }
  uint8_t FBits = 0;
};

using TTableRights = TProjectSet<TTableRight>;
using TFormRights = TProjectSet<TFormRight>;
using TFormUsage = TProjectSet<TFormUse>;

// Flag bits of families and forms.
constexpr uint16_t pfAppend = 0x0001;
constexpr uint16_t pfEdit = 0x0002;
constexpr uint16_t pfDelete = 0x0004;
constexpr uint16_t pfIndex = 0x0008;
constexpr uint16_t pfExclusive = 0x0010;
constexpr uint16_t pfFormContext = 0x0100;
constexpr uint16_t pfUserMode = 0x1000;
constexpr uint16_t pfLinkedRecords = 0x2000;
constexpr uint16_t pfAllowClose = 0x4000;
constexpr uint16_t pfShowPanel = 0x8000;

// The flag bit of each set member, in member order.
constexpr uint16_t TableRightFlags[] = {pfAppend, pfEdit, pfDelete, pfIndex};
constexpr uint16_t FormRightFlags[] = {pfAppend, pfEdit, pfDelete};
constexpr uint16_t FormUsageFlags[] = {pfUserMode, pfLinkedRecords, pfAllowClose, pfShowPanel, pfFormContext};

// The set that Flags publishes through the member flags Bits.
template <typename E, size_t N>
TProjectSet<E> FlagsToSet(uint16_t Flags, const uint16_t (&Bits)[N]) {
  uint8_t value = 0;
  for (size_t i = 0; i < N; ++i)
    if (Flags & Bits[i]) value |= uint8_t(1u << i);
  return TProjectSet<E>::FromValue(value);
}

// Flags with the members' bits set or cleared as Set says; other bits stay.
template <typename E, size_t N>
uint16_t SetToFlags(uint16_t Flags, TProjectSet<E> Set, const uint16_t (&Bits)[N]) {
  for (size_t i = 0; i < N; ++i)
    Flags = Set.Contains(E(i)) ? uint16_t(Flags | Bits[i]) : uint16_t(Flags & ~Bits[i]);
  return Flags;
}
