// The common ground of the data-file tests: a byte builder that lays out
// hand-made files field by field, independently of the engine's own
// encoders, and a fixture with a page manager, a scratch folder and the
// session services that data files report to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/KdbServices.h"
#include "storage/KdbDataFile.h"
#include "storage/tests/support/PageCacheFixture.h"

// Little-endian fields written at a running position (or at Seek'ed
// offsets); the file grows as needed.
class TByteBuilder {
public:
  std::string Data;
  size_t Pos = 0;

  TByteBuilder& Seek(size_t Offset) {
    Pos = Offset;
    Grow(0);
    return *this;
  }
  TByteBuilder& U8(uint32_t Value) {
    Grow(1);
    Data[Pos++] = char(Value & 0xFF);
    return *this;
  }
  TByteBuilder& I16(int32_t Value) { return U8(uint32_t(Value)).U8(uint32_t(Value) >> 8); }
  TByteBuilder& I32(int64_t Value) { return I16(int32_t(Value & 0xFFFF)).I16(int32_t((Value >> 16) & 0xFFFF)); }
  TByteBuilder& F64(double Value) {
    uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    for (int i = 0; i < 8; ++i) U8(uint32_t(bits >> (8 * i)));
    return *this;
  }
  TByteBuilder& Raw(const std::string& Bytes) {
    Grow(Bytes.size());
    Data.replace(Pos, Bytes.size(), Bytes);
    Pos += Bytes.size();
    return *this;
  }
  TByteBuilder& Zeros(size_t Count) { return Raw(std::string(Count, '\0')); }
  // Length byte and text, padded with zeros to N + 1 bytes.
  TByteBuilder& Short(size_t N, const std::string& Text) {
    U8(uint32_t(Text.size()));
    Raw(Text);
    return Zeros(N - Text.size());
  }
  TByteBuilder& Str16(const std::string& Text) {
    I16(int32_t(Text.size()));
    return Raw(Text);
  }
  TByteBuilder& Str16W(const std::u16string& Text) {
    I16(int32_t(Text.size()));
    for (char16_t c : Text) I16(c);
    return *this;
  }
  // Str16W padded with zero units to F characters.
  TByteBuilder& FixedW(size_t F, const std::u16string& Text) {
    Str16W(Text);
    return Zeros(2 * (F - Text.size()));
  }

private:
  void Grow(size_t Count) {
    if (Data.size() < Pos + Count) Data.resize(Pos + Count, '\0');
  }
};

// Reversed and complemented, as header markers are stored.
inline std::string Scrambled(const std::string& Text) {
  std::string r;
  for (size_t i = Text.size(); i-- > 0;) r.push_back(char(~uint8_t(Text[i])));
  return r;
}

// Bytes with Replacement put over them at Offset.
inline std::string Patched(std::string Bytes, size_t Offset, const std::string& Replacement) {
  Bytes.replace(Offset, Replacement.size(), Replacement);
  return Bytes;
}

// Equal bytes, or a failure naming the first offset that differs.
inline ::testing::AssertionResult SameBytes(const std::string& Actual, const std::string& Expected) {
  const size_t n = std::min(Actual.size(), Expected.size());
  for (size_t i = 0; i < n; ++i)
    if (Actual[i] != Expected[i])
      return ::testing::AssertionFailure() << "first difference at offset " << i << ": "
                                           << int(uint8_t(Actual[i])) << " instead of " << int(uint8_t(Expected[i]));
  if (Actual.size() != Expected.size())
    return ::testing::AssertionFailure() << Actual.size() << " bytes instead of " << Expected.size();
  return ::testing::AssertionSuccess();
}

// UTF-16 units as little-endian bytes.
inline std::string UnitBytes(const std::u16string& Text) {
  TByteBuilder b;
  for (char16_t c : Text) b.I16(c);
  return b.Data;
}

class DataFileTest : public PageCacheTest {
protected:
  std::unique_ptr<TKdbDataFile1> DataFile(const std::string& Name) {
    return std::make_unique<TKdbDataFile1>(Client(Name), KdbServicesErrorReport, &FServices);
  }

  // A new data file object for Name with level, method and password set.
  std::unique_ptr<TKdbDataFile1> NewTable(const std::string& Name, int16_t Level,
                                          TKdbEncryptionMethod Method = temNone, const std::u16string& Password = u"") {
    auto file = DataFile(Name);
    file->SetLevel(Level);
    file->SetEncryptionMethod(Method);
    file->SetPassword(Password);
    return file;
  }

  // The engine error of an open (0 when it opened).
  static int32_t OpenError(TKdbDataFile1& File, bool ReadOnly = false, bool Exclusive = true,
                           TKdbNamedDefs* ForeignKeys = nullptr, TKdbNamedDefs* CandidateKeys = nullptr) {
    try {
      File.OpenFile(ReadOnly, Exclusive, ForeignKeys, CandidateKeys);
      return 0;
    } catch (const EKdbEngine& e) {
      return e.ErrorCode;
    }
  }

  // Opens Name with Password; the error code or 0.
  int32_t OpenWith(const std::string& Name, const std::u16string& Password) {
    auto file = DataFile(Name);
    file->SetPassword(Password);
    return OpenError(*file);
  }

  // Writes Bytes as Name and expects the open with Password to fail with
  // Error, leaving the object closed without columns.
  void ExpectOpenFails(const std::string& Name, const std::string& Bytes, const std::u16string& Password,
                       int32_t Error, const std::string& What) {
    WriteFile(Name, Bytes);
    auto f = DataFile(Name);
    f->SetPassword(Password);
    EXPECT_EQ(OpenError(*f), Error) << What;
    EXPECT_FALSE(f->IsOpen()) << What;
    EXPECT_EQ(f->GetColumnCount(), 0) << What;
  }

  std::string FileBytes(const std::string& Name) { return ReadTestFile(Path(Name)); }
  void WriteFile(const std::string& Name, const std::string& Bytes) { WriteTestFile(Path(Name), Bytes); }

  TKdbServices FServices{1};
};
