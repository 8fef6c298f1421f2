#pragma once
// The text of a double for the writer. Private to the JSON library.

namespace vorlanta::json::detail {

// Room for the longest text that format_double writes ("-2.2250738585072014e-308", or an
// integer of 22 digits with its sign).
inline constexpr int kDoubleTextSize = 32;

// Writes the shortest text that reads back to the finite value d at out and returns the end.
// The digits are the shortest that round-trip (the closest to d among them), laid out in
// fixed form or in exponent form (d.ddde+XX, at least two exponent digits), whichever is
// shorter, fixed on a tie. A fixed form without fraction is d's exact integer value: beyond
// 2^53 the shortest digits padded with zeros would name another number. This is the form of
// std::to_chars(first, last, double), which not every C++ library ships.
char* format_double(double d, char* out) noexcept;

}  // namespace vorlanta::json::detail
