#include "foundation/KdbCrypt.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "foundation/tests/support/ByteFixtures.h"

namespace {

TKdbCipherKey Key(const std::string& Text) {
  TKdbCipherKey key{};
  const TBytes bytes = Hex(Text);
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

// 0x30, 0x31, ... as test data.
TBytes Counting(size_t Size) {
  TBytes out(Size);
  for (size_t i = 0; i < Size; ++i) out[i] = static_cast<uint8_t>(0x30 + i);
  return out;
}

const std::u16string kPassword = u"Schl\u00FCssel";

TEST(KdbTypesTest, EncryptionMethodNumbersAsStored) {
  static_assert(temDefault == 0 && temNone == 1 && temProtection == 2 && temClassic == 3 &&
                temFastEncrypt == 4 && temBlowfish == 5 && temRijndael == 6);
  static_assert(sizeof(TKdbEncryptionMethod) == 1);
}

TEST(ReverseComplementStrTest, ReversesAndComplements) {
  struct Case {
    std::string Text;
    TBytes Expected;
  };
  const Case cases[] = {
      {"abc", {0x9C, 0x9D, 0x9E}},
      {"", {}},
      {std::string("\x00\xFF\x80", 3), {0x7F, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    std::string text = c.Text;
    ReverseComplementStr(text);
    EXPECT_EQ(TBytes(text.begin(), text.end()), c.Expected) << c.Text;
    ReverseComplementStr(text);
    EXPECT_EQ(text, c.Text);
  }
}

TEST(PasswordToMD5KeyTest, DigestOfUtf16LeUnits) {
  struct Case {
    std::u16string Password;
    std::string Md5;  // md5sum of the UTF-16LE bytes
  };
  const Case cases[] = {
      {u"", "d41d8cd98f00b204e9800998ecf8427e"},
      {u"ab", "aa3a791e273bce9cf4a2a7caa9028b36"},           // 61 00 62 00
      {u"\u00E4", "dfe7308c9e9895b3c293b84c1dd4c2c8"},       // E4 00
      {u"\U0001F600", "713b431f5caa0d142bea157989c96852"},   // 3D D8 00 DE
      {kPassword, "bfb46e312da6bfa0b6fb30bc7c17cc58"},
  };
  for (const Case& c : cases) EXPECT_EQ(PasswordToMD5Key(c.Password), Key(c.Md5)) << c.Md5;
}

// Published test vectors; Blowfish 8-byte keys repeat to the same schedule
// when written twice as a 16-byte key.
TEST(BlockCipherTest, PublishedVectors) {
  struct Case {
    std::function<std::unique_ptr<TKdbBlockCipher>(const TKdbCipherKey&)> Create;
    std::string Key, Plain, Cipher;
  };
  const Case cases[] = {
      {CreateBlowfishCipher, "00000000000000000000000000000000", "0000000000000000", "4ef997456198dd78"},
      {CreateBlowfishCipher, "ffffffffffffffffffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {CreateBlowfishCipher, "fedcba9876543210fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {CreateRijndaelCipher, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const Case& c : cases) {
    auto cipher = c.Create(Key(c.Key));
    ASSERT_EQ(cipher->BlockSize(), static_cast<int32_t>(c.Plain.size() / 2));
    TBytes block = Hex(c.Plain);
    cipher->EncryptBlock(block.data());
    EXPECT_EQ(block, Hex(c.Cipher)) << c.Key;
    cipher->DecryptBlock(block.data());
    EXPECT_EQ(block, Hex(c.Plain)) << c.Key;
  }
}

// Whole outputs for one password, computed outside this code base (MD5 of
// the UTF-16LE password, single-block ECB of another library, chaining by
// hand: IV = E(0), C := E(P xor CV), CV := C, tail XOR-ed with E(CV)):
// shorter than one block, one block, whole blocks, whole blocks and a tail.
TEST(DCPEncryptionTest, FixedOutputsForPassword) {
  struct Case {
    std::function<std::unique_ptr<TKdbEncryption>()> Create;
    size_t Size;
    std::string Expected;
  };
  const auto blowfish = [] { return std::make_unique<TKdbBlowfishEncryption>(kPassword); };
  const auto rijndael = [] { return std::make_unique<TKdbRijndaelEncryption>(kPassword); };
  const Case cases[] = {
      {blowfish, 3, "f2b4ce"},
      {blowfish, 8, "55dff63742bb677c"},
      {blowfish, 19, "55dff63742bb677cfe68253e0dbfa1ce5e5824"},
      {blowfish, 37, "55dff63742bb677cfe68253e0dbfa1ce741ec41952f92835723d12a2c78e6e768253f328ae"},
      {rijndael, 3, "09101c"},
      {rijndael, 16, "3e234a87a1b9f9417faeebe59545d024"},
      {rijndael, 19, "3e234a87a1b9f9417faeebe59545d024122f4c"},
      {rijndael, 37, "3e234a87a1b9f9417faeebe59545d024b0cdad3700a37084a8037f4d1979678f434a5d3d4f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    const TBytes plain = Counting(c.Size);
    auto encryption = c.Create();
    TBytes data = plain;
    encryption->Encrypt(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, Hex(c.Expected));
    encryption->Decrypt(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, plain);
  }
}

// Nettle flags the key of "weak3675" as weak; it must still be keyed in full.
// The expected E(IV) comes from OpenSSL.
TEST(DCPEncryptionTest, BlowfishKeyFlaggedWeakIsUsed) {
  blowfish_ctx ctx;
  ASSERT_EQ(blowfish128_set_key(&ctx, PasswordToMD5Key(u"weak3675").data()), 0);
  TKdbBlowfishEncryption encryption(u"weak3675");
  TBytes data(8, 0);
  encryption.Encrypt(data.data(), 8);
  EXPECT_EQ(data, Hex("08583060e03b0b10"));
}

TEST(PasswordToFastKeyTest, Fixtures) {
  struct Case {
    std::u16string Password;
    uint32_t Key;
  };
  const Case cases[] = {
      {u"", 0x6A09E667},  // the seed
      {u"a", 0x676A6AE6},  // (seed + 0x61 shl 16) ror 8
      {u"ab", 0x48676A6B},  // (previous + 0x62) ror 8
      {u"Geheim", 0xB8CFCFBA},
      {kPassword, 0x433CC5BD},
  };
  for (const Case& c : cases) EXPECT_EQ(PasswordToFastKey(c.Password), c.Key);
}

// Outputs of the scrambler pinned so files stay readable by every build.
TEST(FastEncryptTest, Fixtures) {
  struct Case {
    TBytes Plain;
    uint32_t Key;
    std::string Expected;
  };
  const Case cases[] = {
      {TBytes(3, 0), 0, "7b700f"},
      {TBytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 0x12345678, "34dd46579294190e"},
      {Counting(37), 0xB8CFCFBA, "ceb8c1906f6f5d140b1af0c80e5b5a4e9598c5226f0163a2ebd307ec16c763a3993ad61483"},
      // The third pass starts with its state word at 0xFFFF, where the
      // state step's product no longer fits 31 bits.
      {Counting(16), 0xFFFFA7AE, "ad1cebb383a491edf146038c94f2d8ca"},
  };
  for (const Case& c : cases) {
    TBytes data = c.Plain;
    FastEncryptBuffer(data.data(), static_cast<int32_t>(data.size()), c.Key);
    EXPECT_EQ(data, Hex(c.Expected));
    FastDecryptBuffer(data.data(), static_cast<int32_t>(data.size()), c.Key);
    EXPECT_EQ(data, c.Plain);
  }
  TKdbFastEncryption encryption(PasswordToFastKey(u"Geheim"));
  TBytes data = Counting(37);
  encryption.Encrypt(data.data(), 37);
  EXPECT_EQ(data, Hex(cases[2].Expected));
}

TEST(FastEncryptTest, EveryByteDependsOnWholeBuffer) {
  TBytes a(100, 0);
  TBytes b = a;
  b[99] = 1;
  FastEncryptBuffer(a.data(), 100, 5);
  FastEncryptBuffer(b.data(), 100, 5);
  EXPECT_NE(a[0], b[0]);
  b = TBytes(100, 0);
  b[0] = 1;
  a = TBytes(100, 0);
  FastEncryptBuffer(a.data(), 100, 5);
  FastEncryptBuffer(b.data(), 100, 5);
  EXPECT_NE(a[99], b[99]);
}

// Beyond 65535 bytes the buffer is scrambled in pieces of 65535 bytes, each
// on its own; no byte stays plain.
TEST(FastEncryptTest, LongBuffersInPieces) {
  const uint32_t key = 0x12345678;
  TBytes data(65535 + 8, 0);
  FastEncryptBuffer(data.data(), static_cast<int32_t>(data.size()), key);
  TBytes head(65535, 0);
  FastEncryptBuffer(head.data(), 65535, key);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
  TBytes tail(8, 0);
  FastEncryptBuffer(tail.data(), 8, key);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin() + 65535));
}

struct TNamedEncryption {
  const char* Name;
  std::function<std::unique_ptr<TKdbEncryption>()> Create;
  bool Changes;
};

const TNamedEncryption kAllEncryptions[] = {
    {"none", [] { return std::make_unique<TKdbNoEncryption>(); }, false},
    {"fast", [] { return std::make_unique<TKdbFastEncryption>(PasswordToFastKey(kPassword)); }, true},
    {"blowfish", [] { return std::make_unique<TKdbBlowfishEncryption>(kPassword); }, true},
    {"rijndael", [] { return std::make_unique<TKdbRijndaelEncryption>(kPassword); }, true},
};

TBytes Pattern(size_t Size) {
  TBytes out(Size);
  uint32_t x = 0x2545F491;
  for (uint8_t& b : out) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

// Round trips of every length up to 300 and of long buffers; equal records
// give equal bytes; every stored byte differs from the plain one as often
// as chance allows.
TEST(KdbEncryptionTest, RoundTripsAndEqualRecords) {
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 300; ++n) sizes.push_back(n);
  for (size_t n : {1000, 4096, 65534, 65535, 65536, 65537, 131071, 200000}) sizes.push_back(n);
  const TBytes pattern = Pattern(200000);
  for (const TNamedEncryption& e : kAllEncryptions) {
    SCOPED_TRACE(e.Name);
    auto encryption = e.Create();
    for (size_t n : sizes) {
      const TBytes plain(pattern.begin(), pattern.begin() + n);
      TBytes first = plain;
      TBytes second = plain;
      encryption->Encrypt(first.data(), static_cast<int32_t>(n));
      encryption->Encrypt(second.data(), static_cast<int32_t>(n));
      ASSERT_EQ(first, second) << n;
      size_t same = 0;
      for (size_t i = 0; i < n; ++i) same += first[i] == plain[i];
      if (e.Changes)
        ASSERT_LE(same, n / 64 + 3) << n;
      else
        ASSERT_EQ(same, n);
      encryption->Decrypt(first.data(), static_cast<int32_t>(n));
      ASSERT_EQ(first, plain) << n;
    }
  }
}

TEST(KdbEncryptionTest, EmptyOrNegativeSizeDoesNothing) {
  for (const TNamedEncryption& e : kAllEncryptions) {
    auto encryption = e.Create();
    TBytes data = Counting(16);
    for (int32_t size : {0, -1, -16, INT32_MIN}) {
      encryption->Encrypt(data.data(), size);
      encryption->Decrypt(data.data(), size);
      EXPECT_EQ(data, Counting(16)) << e.Name << " " << size;
    }
    encryption->Encrypt(nullptr, 0);
  }
  TBytes data = Counting(16);
  FastEncryptBuffer(data.data(), -5, 1);
  FastDecryptBuffer(data.data(), 0, 1);
  EXPECT_EQ(data, Counting(16));
}

}  // namespace
