// Table encryption over Nettle's Blowfish, AES-128 and MD5, with the chained
// mode, the fast scrambler and the key derivations of the table files.
#include "foundation/KdbCrypt.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cstring>

#include "foundation/Precondition.h"

namespace {

// Stored files depend on every constant below: changing one makes tables
// encrypted with the fast method unreadable.

// Start value of the accumulator of PasswordToFastKey.
constexpr uint32_t kFastKeySeed = 0x6A09E667;

// One pass of the fast scrambler: the state words start as the key halves
// XOR-ed with Start, and advance by Mul (1 mod 4, so the state cycles
// through all values) and Add after each byte.
struct TFastPass {
  uint16_t StartS;
  uint16_t StartT;
  uint16_t Mul;
  uint16_t Add;
};

constexpr TFastPass kFastPasses[3] = {
    {0x9E37, 0x79B9, 0x6255, 0x3619},  // forward
    {0xC2B2, 0xAE3D, 0x4E6D, 0x2B41},  // backward
    {0x5851, 0xF42B, 0x8405, 0x0D4F},  // forward
};

// The scrambler's count is 16 bits wide.
constexpr int32_t kFastPieceSize = 65535;

// The 16-bit state machine of one pass.  Each byte adds the keystream byte;
// the stored byte (output when encrypting, input when decrypting) is fed
// back, so a byte depends on every byte before it in the pass's direction.
class TFastState {
public:
  TFastState(const TFastPass& Pass, uint32_t Key)
      : FPass(Pass),
        FS(static_cast<uint16_t>((Key & 0xFFFF) ^ Pass.StartS)),
        FT(static_cast<uint16_t>((Key >> 16) ^ Pass.StartT)) {}

  uint8_t KeyByte() const { return static_cast<uint8_t>((FS >> 8) ^ FT); }

  void Feed(uint8_t Stored) {
    // In 32 unsigned bits: two 16-bit words promoted to int can overflow.
    FS = static_cast<uint16_t>(uint32_t{FS} * FPass.Mul + Stored + FPass.Add);
    FT = static_cast<uint16_t>(static_cast<uint16_t>((FT << 5) | (FT >> 11)) + FS);
  }

private:
  const TFastPass& FPass;
  uint16_t FS;
  uint16_t FT;
};

// One pass over Data[0..Count-1], forward or backward.
void FastPass(uint8_t* Data, int32_t Count, uint32_t Key, int PassNo, bool Backward, bool Decrypt) {
  TFastState state(kFastPasses[PassNo], Key);
  for (int32_t n = 0; n < Count; ++n) {
    uint8_t& b = Data[Backward ? Count - 1 - n : n];
    const uint8_t stored = b;
    if (Decrypt) {
      b = static_cast<uint8_t>(b - state.KeyByte());
      state.Feed(stored);
    } else {
      b = static_cast<uint8_t>(b + state.KeyByte());
      state.Feed(b);
    }
  }
}

void FastEncryptPiece(uint8_t* Data, int32_t Count, uint32_t Key) {
  FastPass(Data, Count, Key, 0, false, false);
  FastPass(Data, Count, Key, 1, true, false);
  FastPass(Data, Count, Key, 2, false, false);
}

void FastDecryptPiece(uint8_t* Data, int32_t Count, uint32_t Key) {
  FastPass(Data, Count, Key, 2, false, true);
  FastPass(Data, Count, Key, 1, true, true);
  FastPass(Data, Count, Key, 0, false, true);
}

// Runs Piece over Buffer in pieces of at most kFastPieceSize bytes, each
// scrambled on its own from the key.
template <typename TPiece>
void ForEachFastPiece(void* Buffer, int32_t Count, TPiece Piece) {
  auto* data = static_cast<uint8_t*>(Buffer);
  for (int64_t done = 0; done < Count; done += kFastPieceSize)
    Piece(data + done, static_cast<int32_t>(std::min<int64_t>(kFastPieceSize, Count - done)));
}

class TBlowfishCipher : public TKdbBlockCipher {
public:
  explicit TBlowfishCipher(const TKdbCipherKey& Key) {
    // Nettle answers 0 for a key whose S-boxes hold a repeated entry (about
    // one key in 30,000).  It has built the whole key schedule before that
    // check, and a table under such a password must stay readable, so the
    // key is used as it is.
    blowfish128_set_key(&FCtx, Key.data());
  }
  int32_t BlockSize() const override { return BLOWFISH_BLOCK_SIZE; }
  void EncryptBlock(uint8_t* Block) const override {
    blowfish_encrypt(&FCtx, BLOWFISH_BLOCK_SIZE, Block, Block);
  }
  void DecryptBlock(uint8_t* Block) const override {
    blowfish_decrypt(&FCtx, BLOWFISH_BLOCK_SIZE, Block, Block);
  }

private:
  blowfish_ctx FCtx;
};

class TRijndaelCipher : public TKdbBlockCipher {
public:
  explicit TRijndaelCipher(const TKdbCipherKey& Key) {
    aes128_set_encrypt_key(&FEncrypt, Key.data());
    aes128_invert_key(&FDecrypt, &FEncrypt);
  }
  int32_t BlockSize() const override { return AES_BLOCK_SIZE; }
  void EncryptBlock(uint8_t* Block) const override {
    aes128_encrypt(&FEncrypt, AES_BLOCK_SIZE, Block, Block);
  }
  void DecryptBlock(uint8_t* Block) const override {
    aes128_decrypt(&FDecrypt, AES_BLOCK_SIZE, Block, Block);
  }

private:
  aes128_ctx FEncrypt;
  aes128_ctx FDecrypt;
};

void XorBytes(uint8_t* Data, const uint8_t* Mask, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Data[i] ^= Mask[i];
}

}  // namespace

void TKdbNoEncryption::Encrypt(void*, int32_t) const {}

void TKdbNoEncryption::Decrypt(void*, int32_t) const {}

void TKdbFastEncryption::Encrypt(void* Buffer, int32_t Size) const {
  FastEncryptBuffer(Buffer, Size, FKey);
}

void TKdbFastEncryption::Decrypt(void* Buffer, int32_t Size) const {
  FastDecryptBuffer(Buffer, Size, FKey);
}

std::unique_ptr<TKdbBlockCipher> CreateBlowfishCipher(const TKdbCipherKey& Key) {
  return std::make_unique<TBlowfishCipher>(Key);
}

std::unique_ptr<TKdbBlockCipher> CreateRijndaelCipher(const TKdbCipherKey& Key) {
  return std::make_unique<TRijndaelCipher>(Key);
}

TKdbDCPEncryption::TKdbDCPEncryption(std::unique_ptr<TKdbBlockCipher> Cipher)
    : FCipher(std::move(Cipher)) {
  CheckPrecondition(FCipher && FCipher->BlockSize() > 0 && FCipher->BlockSize() <= MaxBlockSize,
                    "TKdbDCPEncryption: block cipher missing or block size not supported");
  FCipher->EncryptBlock(FIV);
}

void TKdbDCPEncryption::XorTail(uint8_t* Data, int32_t Count, uint8_t* CV) const {
  FCipher->EncryptBlock(CV);
  XorBytes(Data, CV, Count);
}

void TKdbDCPEncryption::Encrypt(void* Buffer, int32_t Size) const {
  if (Size <= 0) return;
  auto* data = static_cast<uint8_t*>(Buffer);
  const int32_t b = FCipher->BlockSize();
  const int32_t full = Size - Size % b;
  uint8_t cv[MaxBlockSize];
  std::memcpy(cv, FIV, b);
  for (int32_t at = 0; at < full; at += b) {
    XorBytes(data + at, cv, b);
    FCipher->EncryptBlock(data + at);
    std::memcpy(cv, data + at, b);
  }
  if (full < Size) XorTail(data + full, Size - full, cv);
}

void TKdbDCPEncryption::Decrypt(void* Buffer, int32_t Size) const {
  if (Size <= 0) return;
  auto* data = static_cast<uint8_t*>(Buffer);
  const int32_t b = FCipher->BlockSize();
  const int32_t full = Size - Size % b;
  uint8_t cv[MaxBlockSize];
  uint8_t cipherText[MaxBlockSize];
  std::memcpy(cv, FIV, b);
  for (int32_t at = 0; at < full; at += b) {
    std::memcpy(cipherText, data + at, b);
    FCipher->DecryptBlock(data + at);
    XorBytes(data + at, cv, b);
    std::memcpy(cv, cipherText, b);
  }
  // The tail is undone with the encryption, as it was made.
  if (full < Size) XorTail(data + full, Size - full, cv);
}

TKdbBlowfishEncryption::TKdbBlowfishEncryption(const std::u16string& Password)
    : TKdbDCPEncryption(CreateBlowfishCipher(PasswordToMD5Key(Password))) {}

TKdbRijndaelEncryption::TKdbRijndaelEncryption(const std::u16string& Password)
    : TKdbDCPEncryption(CreateRijndaelCipher(PasswordToMD5Key(Password))) {}

TKdbCipherKey PasswordToMD5Key(const std::u16string& Password) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (char16_t c : Password) {
    const uint8_t unit[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
    md5_update(&ctx, sizeof unit, unit);
  }
  TKdbCipherKey key;
  md5_digest(&ctx, key.size(), key.data());
  return key;
}

uint32_t PasswordToFastKey(const std::u16string& Password) {
  uint32_t acc = kFastKeySeed;
  for (size_t i = 0; i < Password.size(); ++i) {
    const uint32_t c = Password[i];
    acc += (i % 2 == 0) ? c << 16 : c;
    acc = (acc >> 8) | (acc << 24);
  }
  return acc;
}

void FastEncryptBuffer(void* Buffer, int32_t Count, uint32_t Key) {
  ForEachFastPiece(Buffer, Count,
                   [Key](uint8_t* Data, int32_t N) { FastEncryptPiece(Data, N, Key); });
}

void FastDecryptBuffer(void* Buffer, int32_t Count, uint32_t Key) {
  ForEachFastPiece(Buffer, Count,
                   [Key](uint8_t* Data, int32_t N) { FastDecryptPiece(Data, N, Key); });
}

void ReverseComplementStr(std::string& Text) {
  std::reverse(Text.begin(), Text.end());
  for (char& c : Text) c = static_cast<char>(~static_cast<unsigned char>(c));
}
