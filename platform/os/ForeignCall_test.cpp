/*
 * Calls functions of this program through CallForeignFunction and checks what arrives on either
 * side of the call. Typed and Arg build the arguments with a fill pattern in the unused bytes of
 * the union, and the callees echo their argument, record it in TSeen or gMany, or throw. The tests
 * then compare the record and the result with the values sent. Between them they take both the
 * stack and the heap arrays of the call, and its Done, Raised and Refused endings.
 */
#include "platform/os/ForeignCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Functions of this program called through their addresses, as the exports
// of a library would be.
template <typename T>
T Echo(T V) {
  return V;
}

// Reads its argument as a whole 32 bits, so a narrow argument passed to it shows how the bits
// above its own width were filled.
int32_t AsInt32(int32_t V) { return V; }

// What Record received, in the order of its parameters without the Seen pointer.
struct TSeen {
  int8_t A;
  float B;
  uint16_t C;
  double D;
  int64_t E;
  float F;
  uint32_t G;
  double H;
};

// Arguments of every register class in turn, one of them a pointer to
// write through.
double Record(int8_t A, float B, uint16_t C, double D, TSeen* Seen, int64_t E, float F, uint32_t G, double H) {
  *Seen = TSeen{A, B, C, D, E, F, G, H};
  // Depends on the fourth and the last argument, so the result also shows a shifted list: 3.5 +
  // -0.125 gives 3.375.
  return D + H;
}

// More arguments than registers and than the call keeps on its stack.
std::vector<double> gMany;
// Six rounds of int64_t, double, int32_t and float make 24 parameters. They must stay in step with
// the i % 4 cases that build the arguments, as nothing checks a call through a bare address
// against the signature.
int64_t Many(int64_t A0, double B0, int32_t C0, float D0, int64_t A1, double B1, int32_t C1, float D1,
             int64_t A2, double B2, int32_t C2, float D2, int64_t A3, double B3, int32_t C3, float D3,
             int64_t A4, double B4, int32_t C4, float D4, int64_t A5, double B5, int32_t C5, float D5) {
  // Widening to double loses nothing for the values sent here: the largest, 20001 << 20, is far
  // below 2^53.
  gMany = {double(A0), B0, double(C0), D0, double(A1), B1, double(C1), D1, double(A2), B2, double(C2), D2,
           double(A3), B3, double(C3), D3, double(A4), B4, double(C4), D4, double(A5), B5, double(C5), D5};
  return A5 - A0;
}

// Counts entries into Throws, which tells a refused call from one that ran and raised.
int gThrowsCalls = 0;
int32_t Throws() {
  ++gThrowsCalls;
  throw std::runtime_error("from the callee");
}

template <typename F>
void* AddressOf(F* Function) {
  return reinterpret_cast<void*>(Function);
}

// A value of Kind in the member of type T, with every byte of the union
// beyond that member set: bytes outside the kind must never reach the
// callee or the caller.
struct TTyped {
  TForeignValue Value;
  // The bytes of Value that belong to the kind; a comparison must leave out the fill behind them.
  size_t Width;
};

// Fills all eight bytes first and then copies V over the start; the other order would wipe the
// value. For uint8_t(200) the union holds C8 followed by seven bytes A5.
template <typename T>
TTyped Typed(TForeignKind Kind, T V) {
  TTyped typed{{}, sizeof V};
  typed.Value.Kind = Kind;
  typed.Value.Value.UInt64 = 0xA5A5A5A5A5A5A5A5u;
  std::memcpy(&typed.Value.Value, &V, sizeof V);
  return typed;
}

// The type of V sets the width, so callers cast: a plain int given for Int8 would copy four bytes.
TForeignValue Arg(TForeignKind Kind, auto V) { return Typed(Kind, V).Value; }

using K = TForeignKind;

TEST(ForeignCallTest, EveryKindPassesAndReturnsInItsWidth) {
  int local = 0;
  struct Case {
    const char* What;
    void* Function;
    TTyped Arg;
    TTyped Expected;
  } cases[] = {
      {"Int8", AddressOf(&Echo<int8_t>), Typed(K::Int8, int8_t(-100)), Typed(K::Int8, int8_t(-100))},
      {"Int16", AddressOf(&Echo<int16_t>), Typed(K::Int16, int16_t(-30000)), Typed(K::Int16, int16_t(-30000))},
      {"Int32", AddressOf(&Echo<int32_t>), Typed(K::Int32, int32_t(-2000000000)), Typed(K::Int32, int32_t(-2000000000))},
      {"Int64", AddressOf(&Echo<int64_t>), Typed(K::Int64, -(int64_t(1) << 40) - 3), Typed(K::Int64, -(int64_t(1) << 40) - 3)},
      {"UInt8", AddressOf(&Echo<uint8_t>), Typed(K::UInt8, uint8_t(200)), Typed(K::UInt8, uint8_t(200))},
      {"UInt16", AddressOf(&Echo<uint16_t>), Typed(K::UInt16, uint16_t(60000)), Typed(K::UInt16, uint16_t(60000))},
      {"UInt32", AddressOf(&Echo<uint32_t>), Typed(K::UInt32, uint32_t(4000000000u)), Typed(K::UInt32, uint32_t(4000000000u))},
      {"UInt64", AddressOf(&Echo<uint64_t>), Typed(K::UInt64, (uint64_t(1) << 63) + 5), Typed(K::UInt64, (uint64_t(1) << 63) + 5)},
      {"Float", AddressOf(&Echo<float>), Typed(K::Float, 2.5f), Typed(K::Float, 2.5f)},
      {"Double", AddressOf(&Echo<double>), Typed(K::Double, 1e300), Typed(K::Double, 1e300)},
      {"Pointer", AddressOf(&Echo<void*>), Typed(K::Pointer, static_cast<void*>(&local)), Typed(K::Pointer, static_cast<void*>(&local))},
      // A compiler may rely on the caller widening a narrow argument to 32
      // bits by its sign (clang does): a callee that reads 32 bits shows it.
      {"Int8 widened", AddressOf(&AsInt32), Typed(K::Int8, int8_t(-100)), Typed(K::Int32, int32_t(-100))},
      {"Int16 widened", AddressOf(&AsInt32), Typed(K::Int16, int16_t(-30000)), Typed(K::Int32, int32_t(-30000))},
      {"UInt8 widened", AddressOf(&AsInt32), Typed(K::UInt8, uint8_t(200)), Typed(K::Int32, int32_t(200))},
      {"UInt16 widened", AddressOf(&AsInt32), Typed(K::UInt16, uint16_t(60000)), Typed(K::Int32, int32_t(60000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TForeignValue result;
    // The kind of the expected value, not of the argument: a widened case sends an Int8 and asks
    // for an Int32 back.
    result.Kind = c.Expected.Value.Kind;
    // A fill unlike the one in Typed, so that a result never stored does not pass for the expected
    // one.
    result.Value.UInt64 = 0x5A5A5A5A5A5A5A5Au;
    ASSERT_EQ(TForeignCallStatus::Done, CallForeignFunction(c.Function, {&c.Arg.Value, 1}, result));
    EXPECT_EQ(0, std::memcmp(&c.Expected.Value.Value, &result.Value, c.Expected.Width));
  }
}

TEST(ForeignCallTest, MixedArgumentsArriveInOrder) {
  TSeen seen{};
  const TForeignValue args[] = {
      Arg(K::Int8, int8_t(-5)),        Arg(K::Float, 1.25f),          Arg(K::UInt16, uint16_t(65000)),
      Arg(K::Double, 3.5),             Arg(K::Pointer, static_cast<void*>(&seen)),
      Arg(K::Int64, int64_t(1) << 50), Arg(K::Float, -7.75f),         Arg(K::UInt32, uint32_t(0xFFFFFFF0u)),
      Arg(K::Double, -0.125),
  };
  TForeignValue result;
  result.Kind = K::Double;
  ASSERT_EQ(TForeignCallStatus::Done, CallForeignFunction(AddressOf(&Record), args, result));
  EXPECT_EQ(3.375, result.Value.Double);
  EXPECT_EQ(-5, seen.A);
  EXPECT_EQ(1.25f, seen.B);
  EXPECT_EQ(65000, seen.C);
  EXPECT_EQ(3.5, seen.D);
  EXPECT_EQ(int64_t(1) << 50, seen.E);
  EXPECT_EQ(-7.75f, seen.F);
  EXPECT_EQ(0xFFFFFFF0u, seen.G);
  EXPECT_EQ(-0.125, seen.H);
}

TEST(ForeignCallTest, ArgumentsBeyondTheRegistersAndTheInlineRoom) {
  std::vector<TForeignValue> args;
  std::vector<double> expected;
  for (int i = 0; i < 24; ++i) {
    // Even places give 1, 2001, 4001 and so on, odd ones 1.5, 3.5, 5.5; halves are exact in a
    // float, so the record can be compared without a tolerance.
    const double x = i % 2 ? i + 0.5 : i * 1000 + 1;  // integers where an integer goes
    switch (i % 4) {
      // From place 8 on the shifted value (8001 << 20) needs more than 32 bits, so an argument cut
      // to an int32_t would show.
      case 0: args.push_back(Arg(K::Int64, int64_t(x) << 20)); expected.push_back(double(int64_t(x) << 20)); break;
      case 1: args.push_back(Arg(K::Double, x)); expected.push_back(x); break;
      case 2: args.push_back(Arg(K::Int32, int32_t(-x))); expected.push_back(-x); break;
      case 3: args.push_back(Arg(K::Float, float(x))); expected.push_back(x); break;
    }
  }
  // Fails once the inline limit reaches 24, as the call would then no longer use its heap arrays.
  ASSERT_GT(args.size(), ForeignCallInlineArguments);
  TForeignValue result;
  result.Kind = K::Int64;
  ASSERT_EQ(TForeignCallStatus::Done, CallForeignFunction(AddressOf(&Many), args, result));
  EXPECT_EQ(gMany, expected);
  EXPECT_EQ((int64_t(20001) << 20) - (int64_t(1) << 20), result.Value.Int64);
}

TEST(ForeignCallTest, ExceptionsAndUnknownKindsEndTheCall) {
  TForeignValue result;
  // A marker that must outlast the raised call and both refused ones.
  result.Value.Int32 = 11;
  gThrowsCalls = 0;
  EXPECT_EQ(TForeignCallStatus::Raised, CallForeignFunction(AddressOf(&Throws), {}, result));
  EXPECT_EQ(1, gThrowsCalls);
  EXPECT_EQ(11, result.Value.Int32);

  // Kind 99 has no libffi type, first in an argument, then as the result. Both calls are refused
  // before the address is used, so the counter stays at 1.
  const TForeignValue unknown[] = {Arg(static_cast<TForeignKind>(99), int32_t(1))};
  EXPECT_EQ(TForeignCallStatus::Refused, CallForeignFunction(AddressOf(&Throws), unknown, result));
  result.Kind = static_cast<TForeignKind>(99);
  EXPECT_EQ(TForeignCallStatus::Refused, CallForeignFunction(AddressOf(&Throws), {}, result));
  EXPECT_EQ(1, gThrowsCalls) << "nothing was called";
  EXPECT_EQ(11, result.Value.Int32);
}

}  // namespace
