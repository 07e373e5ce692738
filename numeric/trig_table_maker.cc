#include "numeric/trig_table_maker.h"

#include <mpfr.h>

#include <cstdio>
#include <functional>

namespace zelok::trig_tables {

namespace {

/// Bits of the evaluation: far beyond the 106 of a double-double, so that
/// both roundings below are those of the exact value (the tables' values
/// are transcendental or rationals with no midpoint within 2^-190 of them).
constexpr mpfr_prec_t working_bits = 300;

/// The double-double nearest to `value`: hi rounded to nearest, then the
/// rest, exact at 300 bits, rounded to nearest.
error_free::DoubleDouble nearest(mpfr_t value) {
  mpfr_t rest;
  mpfr_init2(rest, working_bits);
  const double hi = mpfr_get_d(value, MPFR_RNDN);
  mpfr_sub_d(rest, value, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(rest, MPFR_RNDN);
  mpfr_clear(rest);
  return {hi, lo};
}

/// Entries 0 to count - 1 of value(k, result).
std::vector<error_free::DoubleDouble> entries(int first, int last, const std::function<void(int, mpfr_t)>& value) {
  std::vector<error_free::DoubleDouble> out;
  mpfr_t v;
  mpfr_init2(v, working_bits);
  for (int k = first; k <= last; ++k) {
    value(k, v);
    out.push_back(nearest(v));
  }
  mpfr_clear(v);
  return out;
}

/// pi / 2 into v.
void half_pi(mpfr_t v) {
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_div_2ui(v, v, 1, MPFR_RNDN);
}

/// (-1)^n / d(n), d(n) a whole number below 2^64 (the factorials to 13!
/// and the odd numbers).
void signed_inverse(int n, unsigned long long d, mpfr_t v) {
  // d from its two 32-bit halves, exactly: an unsigned long, all that
  // MPFR's _ui functions take, has 32 bits on 32-bit ARM, and 13! needs 33.
  mpfr_t divisor;
  mpfr_init2(divisor, working_bits);
  mpfr_set_ui(divisor, static_cast<unsigned long>(d >> 32), MPFR_RNDN);
  mpfr_mul_2ui(divisor, divisor, 32, MPFR_RNDN);
  mpfr_add_ui(divisor, divisor, static_cast<unsigned long>(d & 0xFFFFFFFFu), MPFR_RNDN);
  mpfr_ui_div(v, 1, divisor, MPFR_RNDN);
  mpfr_clear(divisor);
  if (n % 2 != 0) mpfr_neg(v, v, MPFR_RNDN);
}

unsigned long long factorial(int n) { return n <= 1 ? 1 : static_cast<unsigned long long>(n) * factorial(n - 1); }

/// A double as C++ writes it exactly: "%.13a", 0 as 0.0.
std::string literal(double x) {
  if (x == 0) return "0.0";
  char text[32];
  std::snprintf(text, sizeof text, "%.13a", x);
  return text;
}

}  // namespace

std::vector<Table> make_tables() {
  std::vector<Table> tables;
  tables.push_back({"quarter_sine_table", "sin(k pi/128) for k = 0 to 64, the quarter circle.",
                    entries(0, 64, [](int k, mpfr_t v) {
                      mpfr_const_pi(v, MPFR_RNDN);
                      mpfr_mul_ui(v, v, static_cast<unsigned long>(k), MPFR_RNDN);
                      mpfr_div_ui(v, v, 128, MPFR_RNDN);
                      mpfr_sin(v, v, MPFR_RNDN);
                    })});
  tables.push_back({"cosine_series", "(-1)^n / (2n)! for n = 2 to 6.",
                    entries(2, 6, [](int n, mpfr_t v) { signed_inverse(n, factorial(2 * n), v); })});
  tables.push_back({"sine_series", "(-1)^n / (2n+1)! for n = 1 to 6.",
                    entries(1, 6, [](int n, mpfr_t v) { signed_inverse(n, factorial(2 * n + 1), v); })});
  tables.push_back({"arctangent_table", "atan(k/64) for k = 0 to 64.", entries(0, 64, [](int k, mpfr_t v) {
                      mpfr_set_ui(v, static_cast<unsigned long>(k), MPFR_RNDN);
                      mpfr_div_ui(v, v, 64, MPFR_RNDN);
                      mpfr_atan(v, v, MPFR_RNDN);
                    })});
  tables.push_back({"coarctangent_table", "pi/2 - atan(k/64) for k = 0 to 64.", entries(0, 64, [](int k, mpfr_t v) {
                      mpfr_t angle;
                      mpfr_init2(angle, working_bits);
                      mpfr_set_ui(angle, static_cast<unsigned long>(k), MPFR_RNDN);
                      mpfr_div_ui(angle, angle, 64, MPFR_RNDN);
                      mpfr_atan(angle, angle, MPFR_RNDN);
                      half_pi(v);
                      mpfr_sub(v, v, angle, MPFR_RNDN);
                      mpfr_clear(angle);
                    })});
  tables.push_back({"arctangent_series", "(-1)^n / (2n+1) for n = 1 to 8.",
                    entries(1, 8, [](int n, mpfr_t v) { signed_inverse(n, 2 * static_cast<unsigned long long>(n) + 1, v); })});
  return tables;
}

std::string header_text(const std::vector<Table>& tables) {
  std::string text =
      "#pragma once\n"
      "\n"
      "// The tables and series coefficients of numeric/trig.cc, each entry the\n"
      "// double-double nearest to its value (hi + lo, lo the double nearest to\n"
      "// the rest). Written by zelok_make_trig_tables (numeric/make_trig_tables.cc,\n"
      "// built where GNU MPFR is found) from a 300-bit evaluation, and made again\n"
      "// and compared entry by entry by numeric/trig_tables_test.cc; not edited\n"
      "// by hand:\n"
      "//   build/ci/zelok_make_trig_tables >numeric/trig_tables.h\n"
      "\n"
      "#include \"numeric/error_free.h\"\n"
      "\n"
      "namespace zelok::trig_tables {\n";
  for (const Table& table : tables) {
    text += "\n/// " + table.comment + "\n";
    text += "inline constexpr error_free::DoubleDouble " + table.name + "[" + std::to_string(table.entries.size()) +
            "] = {\n";
    for (std::size_t i = 0; i < table.entries.size(); i += 2) {
      text += "   ";
      for (std::size_t j = i; j < i + 2 && j < table.entries.size(); ++j)
        text += " {" + literal(table.entries[j].hi) + ", " + literal(table.entries[j].lo) + "},";
      text += "\n";
    }
    text += "};\n";
  }
  text += "\n}  // namespace zelok::trig_tables\n";
  return text;
}

}  // namespace zelok::trig_tables
