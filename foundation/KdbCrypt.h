// Table encryption: objects that encrypt and decrypt one stored unit (a
// record, an index page, a blob block, a part of a table header) in place,
// the keys made from a table's password, and the scrambling of header texts.
//
// Every call works on the caller's buffer, keeps its size (no padding) and
// starts afresh, so equal units give equal bytes and one object can serve
// all files of a table.  Calls with a size of 0 or less do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbTypes.h"
#include "platform/classlib/SysUtils.h"

// A 128-bit key of a block cipher.
using TKdbCipherKey = std::array<uint8_t, 16>;

// Encrypts or decrypts a whole buffer in place.
class TKdbEncryption : public TObject {
public:
  virtual void Encrypt(void* Buffer, int32_t Size) const = 0;
  virtual void Decrypt(void* Buffer, int32_t Size) const = 0;
  // False where buffers stay as they are: nothing to copy before a write.
  virtual bool ChangesBytes() const { return true; }
};

// Tables without encryption and protected tables: buffers stay as they are.
class TKdbNoEncryption : public TKdbEncryption {
public:
  void Encrypt(void* Buffer, int32_t Size) const override;
  void Decrypt(void* Buffer, int32_t Size) const override;
  bool ChangesBytes() const override { return false; }
};

// The engine's own fast byte-wise scrambler under a 32-bit key.
class TKdbFastEncryption : public TKdbEncryption {
public:
  explicit TKdbFastEncryption(uint32_t Key) : FKey(Key) {}
  void Encrypt(void* Buffer, int32_t Size) const override;
  void Decrypt(void* Buffer, int32_t Size) const override;

private:
  uint32_t FKey;
};

// One block cipher keyed once: single-block operations in place.
class TKdbBlockCipher : public TObject {
public:
  // 8 for Blowfish, 16 for Rijndael.
  virtual int32_t BlockSize() const = 0;
  virtual void EncryptBlock(uint8_t* Block) const = 0;
  virtual void DecryptBlock(uint8_t* Block) const = 0;
};

// Blowfish (64-bit blocks) under a 128-bit key.
std::unique_ptr<TKdbBlockCipher> CreateBlowfishCipher(const TKdbCipherKey& Key);
// Rijndael with 128-bit blocks and a 128-bit key, that is AES-128.
std::unique_ptr<TKdbBlockCipher> CreateRijndaelCipher(const TKdbCipherKey& Key);

// A block cipher in the tables' chained mode: the full blocks are chained
// from IV = E(zero block); a partial tail is XOR-ed with E(last chaining
// value).  The output has exactly the input's size.
class TKdbDCPEncryption : public TKdbEncryption {
public:
  static constexpr int32_t MaxBlockSize = 16;

  // Takes ownership of Cipher, whose block size is 1 to MaxBlockSize bytes.
  explicit TKdbDCPEncryption(std::unique_ptr<TKdbBlockCipher> Cipher);
  void Encrypt(void* Buffer, int32_t Size) const override;
  void Decrypt(void* Buffer, int32_t Size) const override;

private:
  // XORs the last Count bytes of Data with the start of E(CV).
  void XorTail(uint8_t* Data, int32_t Count, uint8_t* CV) const;

  std::unique_ptr<TKdbBlockCipher> FCipher;
  uint8_t FIV[MaxBlockSize] = {};
};

// Blowfish keyed with the MD5 of the password.
class TKdbBlowfishEncryption : public TKdbDCPEncryption {
public:
  explicit TKdbBlowfishEncryption(const std::u16string& Password);
};

// AES-128 keyed with the MD5 of the password.
class TKdbRijndaelEncryption : public TKdbDCPEncryption {
public:
  explicit TKdbRijndaelEncryption(const std::u16string& Password);
};

// The block-cipher key of a password: MD5 over its UTF-16LE code units.
TKdbCipherKey PasswordToMD5Key(const std::u16string& Password);
// The key of the fast scrambler made from a password.
uint32_t PasswordToFastKey(const std::u16string& Password);

// The fast scrambler in place.  It works on pieces of at most 65535 bytes
// (its count is 16 bits wide); a longer buffer is scrambled piece by piece.
void FastEncryptBuffer(void* Buffer, int32_t Count, uint32_t Key);
void FastDecryptBuffer(void* Buffer, int32_t Count, uint32_t Key);

// Reverses the text and complements every byte; applied twice it gives the
// text back.  Scrambles the markers and passwords kept in table headers.
void ReverseComplementStr(std::string& Text);
