// A library of procedures that the external-call tests declare and call:
// each shows one way arguments and results pass.
#include <cstdint>
#include <cstring>
#include <stdexcept>

extern "C" {

int32_t AddI4(int32_t A, int32_t B) { return A + B; }
int64_t EchoI8(int64_t A) { return A; }
int64_t EchoU1AsI8(uint8_t A) { return A; }
double Half(double X) { return X / 2; }
float HalfR4(float X) { return X / 2; }
int32_t Negative() { return -7; }
int64_t Big() { return (int64_t(1) << 40) + 3; }

// Writes into a by-reference integer and double.
void SetRefs(int64_t* I, double* X) {
  *I += 1;
  *X *= 2;
}

// Narrow references: each value is read, changed and written back in its
// own width.
void SetNarrowRefs(int32_t* I, float* X, int16_t* S, uint8_t* B) {
  *I = *I * 2 - 1;
  *X = *X / 4;
  *S = int16_t(*S - 1);
  *B = uint8_t(*B + 1);
}

// The size of the buffer it can fill is not passed: it relies on the 256
// bytes a text parameter gets.
int32_t FillAnsi(char* Buffer) {
  int32_t length = static_cast<int32_t>(std::strlen(Buffer));
  std::memset(Buffer, 'x', 200);
  std::memcpy(Buffer, "\xE4nderung", 8);
  Buffer[200] = 0;
  return length;
}

// Fills a by-reference wide text to the 1,023 characters it has room for.
void FillWide(char16_t* Buffer) {
  for (int i = 0; i < 1023; ++i) Buffer[i] = u'y';
  Buffer[1023] = 0;
}

int32_t WideLength(const char16_t* S) {
  int32_t n = 0;
  while (S[n] != 0) ++n;
  return n;
}

const char* TextResult() { return "ignored"; }

int32_t Throws() { throw std::runtime_error("from the library"); }
}
