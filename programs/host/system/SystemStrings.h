// The string utilities of ":System": decimal addition of digit texts and
// the similarity of two texts.
#pragma once

#include <cstdint>
#include <string>

// A + B for non-negative decimal numbers written as digit texts.  Both are
// padded on the left with "0" to one place more than the longer, so no
// carry is lost; digits count by their low four bits; a "." in A stays at
// its place and the carry passes it.  Leading zeros go, down to one "0"
// (or the one before a ".").
std::u16string DecimalTextAdd(const std::u16string& A, const std::u16string& B);

// Twice the characters the matcher finds in both texts, divided by the sum
// of their lengths; 1.0 when one of them is empty.  Both are cut to 255
// characters.  Comparisons, when given, counts the character comparisons
// made (for tests of the cost).
double TextSimilarity(const std::u16string& A, const std::u16string& B, int64_t* Comparisons = nullptr);
