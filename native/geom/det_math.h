// Elementary functions computed the same way on every target. The pen's ink bytes and shapes must
// be byte-identical in the native build, in Node and in browsers; the C libraries of those targets
// (glibc with its FMA variants, wasi-libc) may round exp, log, sin and cos differently in the last
// bit. These use only +, −, ×, ÷ and exact scaling, and the build turns off FMA contraction.
#pragma once

namespace norvanta::geom::det {

inline constexpr double PI = 3.14159265358979323846;

double exp(double x);
double log(double x);   // x > 0; 0 gives −infinity, negatives and NaN give NaN
double pow(double x, double y);  // x ≥ 0 only (what the pen needs)
double sin(double x);
double cos(double x);

}  // namespace norvanta::geom::det
