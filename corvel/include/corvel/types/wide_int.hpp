// 128-bit integers of the datatype code: day counts, instants and duration totals.
//
//   wide::floor_div(-1, 400);  // -1
//   wide::to_string(wide::u128{1} << 100);
//
// Pure functions, safe from any thread.
#pragma once

#include <string>

namespace corvel::wide {

using i128 = __int128;
using u128 = unsigned __int128;

inline std::string to_string(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

inline std::string to_string(i128 v) {
  if (v < 0) return "-" + to_string(static_cast<u128>(-(v + 1)) + 1);
  return to_string(static_cast<u128>(v));
}

// Floor division and modulo (the calendar arithmetic needs them for negative years).
inline i128 floor_div(i128 a, i128 b) {
  i128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
inline i128 floor_mod(i128 a, i128 b) { return a - floor_div(a, b) * b; }

}  // namespace corvel::wide
