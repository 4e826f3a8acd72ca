// A kept buffer claimed for a scope.
#pragma once

// Marks a kept buffer in use for a scope and leaves the flag as it found
// it; a nested user (a key change inside a key change, a cascade's delete
// in the same table or through the same accessor) that finds the flag set
// (Was) takes buffers of its own.
struct TKdbBufferClaim {
  explicit TKdbBufferClaim(bool& InUse) : Flag(InUse), Was(InUse) { Flag = true; }
  ~TKdbBufferClaim() { Flag = Was; }
  TKdbBufferClaim(const TKdbBufferClaim&) = delete;
  TKdbBufferClaim& operator=(const TKdbBufferClaim&) = delete;
  bool& Flag;
  const bool Was;
};
