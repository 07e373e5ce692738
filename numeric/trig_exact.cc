#include <bit>
#include <cstdint>
#include <vector>

#include "numeric/trig.h"

// The last phase of the sine, cosine and arctangent: the value as a whole
// number of units of 2^-W, with a bound on its error counted in those
// units, rounded when both ends of the interval round alike; otherwise
// again with W doubled. The value is transcendental (Lindemann: the sine,
// cosine and arctangent of a nonzero rational), so it is no midpoint of
// extended numbers and some W decides. Nothing here is fast; it serves the
// arguments beyond the double-double phases' reach, which the program never
// gives them, and the hard-to-round ones that the accurate phase cannot
// decide: no sine or cosine the locators and coordinate lines can ask for
// (geo/locator_trig_test.cc counts them), and the rare arctangent
// (numeric/trig_test.cc has such hard cases).
//
// Each operation below truncates (rounds toward zero) at most once, by less
// than one unit; the bounds count those units.

namespace zelok::trig {

namespace {

/// A whole number, its 32-bit limbs from the least significant.
class Natural {
 public:
  Natural() = default;
  explicit Natural(std::uint64_t value) {
    limbs_ = {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
    trim();
  }
  static Natural power_of_two(std::size_t n) {
    Natural p;
    p.limbs_.assign(n / 32 + 1, 0);
    p.limbs_.back() = std::uint32_t{1} << (n % 32);
    return p;
  }

  bool is_zero() const { return limbs_.empty(); }
  std::size_t bit_length() const {
    if (limbs_.empty()) return 0;
    std::size_t n = limbs_.size() * 32;
    for (std::uint32_t top = limbs_.back(); (top & 0x80000000U) == 0; top <<= 1) --n;
    return n;
  }
  bool bit(std::size_t i) const { return i / 32 < limbs_.size() && ((limbs_[i / 32] >> (i % 32)) & 1U) != 0; }
  /// Whether a bit below position i is set.
  bool any_below(std::size_t i) const {
    for (std::size_t k = 0; k < i / 32 && k < limbs_.size(); ++k)
      if (limbs_[k] != 0) return true;
    return i / 32 < limbs_.size() && (limbs_[i / 32] & ((std::uint32_t{1} << (i % 32)) - 1)) != 0;
  }
  /// 64 bits from position i up.
  std::uint64_t bits_from(std::size_t i) const {
    std::uint64_t v = 0;
    for (int b = 63; b >= 0; --b) v = (v << 1) | (bit(i + static_cast<std::size_t>(b)) ? 1 : 0);
    return v;
  }

  friend bool operator<(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i];
    return false;
  }

  friend Natural operator+(const Natural& a, const Natural& b) {
    Natural s;
    const std::size_t n = a.limbs_.size() > b.limbs_.size() ? a.limbs_.size() : b.limbs_.size();
    s.limbs_.resize(n + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      carry += static_cast<std::uint64_t>(a.limb(i)) + b.limb(i);
      s.limbs_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    s.limbs_[n] = static_cast<std::uint32_t>(carry);
    s.trim();
    return s;
  }

  /// a - b for b <= a.
  friend Natural operator-(const Natural& a, const Natural& b) {
    Natural d;
    d.limbs_.resize(a.limbs_.size());
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::int64_t v = static_cast<std::int64_t>(a.limbs_[i]) - b.limb(i) - borrow;
      borrow = v < 0 ? 1 : 0;
      if (v < 0) v += std::int64_t{1} << 32;
      d.limbs_[i] = static_cast<std::uint32_t>(v);
    }
    d.trim();
    return d;
  }

  friend Natural operator*(const Natural& a, const Natural& b) {
    Natural p;
    if (a.is_zero() || b.is_zero()) return p;
    p.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        carry += static_cast<std::uint64_t>(a.limbs_[i]) * b.limbs_[j] + p.limbs_[i + j];
        p.limbs_[i + j] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
      }
      p.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    p.trim();
    return p;
  }

  friend Natural operator*(const Natural& a, std::uint32_t m) { return a * Natural(m); }

  /// The floor of a / d, for 0 < d < 2^32.
  friend Natural operator/(const Natural& a, std::uint32_t d) {
    Natural q;
    q.limbs_.resize(a.limbs_.size());
    std::uint64_t rest = 0;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      rest = (rest << 32) | a.limbs_[i];
      q.limbs_[i] = static_cast<std::uint32_t>(rest / d);
      rest %= d;
    }
    q.trim();
    return q;
  }

  /// The floor of a / d, d > 0, by long division in 32-bit digits (Knuth,
  /// TAOCP vol. 2, 4.3.1, Algorithm D): both normalised so that d's top
  /// digit has its leading bit set, each quotient digit estimated from the
  /// top two digits of the rest and d's top one, corrected by d's second
  /// digit (then at most one too large), and added back where the rest
  /// turned negative.
  friend Natural operator/(const Natural& a, const Natural& d) {
    const std::size_t n = d.limbs_.size();
    const std::size_t m = a.limbs_.size();
    if (m < n) return Natural();
    if (n == 1) return a / d.limbs_[0];
    constexpr std::uint64_t base = std::uint64_t{1} << 32;
    const int s = std::countl_zero(d.limbs_.back());
    const auto shifted = [s](const std::vector<std::uint32_t>& x, std::size_t size) {
      std::vector<std::uint32_t> out(size, 0);
      for (std::size_t i = 0; i < x.size(); ++i) {
        const std::uint64_t v = static_cast<std::uint64_t>(x[i]) << s;
        out[i] |= static_cast<std::uint32_t>(v);
        if (i + 1 < size) out[i + 1] |= static_cast<std::uint32_t>(v >> 32);
      }
      return out;
    };
    const std::vector<std::uint32_t> v = shifted(d.limbs_, n);
    std::vector<std::uint32_t> u = shifted(a.limbs_, m + 1);
    Natural q;
    q.limbs_.assign(m - n + 1, 0);
    for (std::size_t j = m - n + 1; j-- > 0;) {
      const std::uint64_t top = (static_cast<std::uint64_t>(u[j + n]) << 32) | u[j + n - 1];
      std::uint64_t estimate = top / v[n - 1];
      std::uint64_t rest = top - estimate * v[n - 1];
      while (estimate >= base || estimate * v[n - 2] > ((rest << 32) | u[j + n - 2])) {
        --estimate;
        rest += v[n - 1];
        if (rest >= base) break;
      }
      // u[j .. j+n] -= estimate * v, with the borrow carried.
      std::int64_t borrow = 0;
      std::uint64_t carry = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t product = estimate * v[i] + carry;
        carry = product >> 32;
        const std::int64_t t = static_cast<std::int64_t>(u[i + j]) - borrow - static_cast<std::int64_t>(product & 0xFFFFFFFFU);
        u[i + j] = static_cast<std::uint32_t>(t);
        borrow = t < 0 ? 1 : 0;
      }
      const std::int64_t t = static_cast<std::int64_t>(u[j + n]) - borrow - static_cast<std::int64_t>(carry);
      u[j + n] = static_cast<std::uint32_t>(t);
      if (t < 0) {
        // One too large: d added back once.
        --estimate;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
          sum += static_cast<std::uint64_t>(u[i + j]) + v[i];
          u[i + j] = static_cast<std::uint32_t>(sum);
          sum >>= 32;
        }
        u[j + n] = static_cast<std::uint32_t>(u[j + n] + sum);
      }
      q.limbs_[j] = static_cast<std::uint32_t>(estimate);
    }
    q.trim();
    return q;
  }

  Natural shifted_left(std::size_t n) const {
    if (is_zero()) return *this;
    Natural s;
    s.limbs_.assign(limbs_.size() + n / 32 + 1, 0);
    const unsigned b = static_cast<unsigned>(n % 32);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t v = static_cast<std::uint64_t>(limbs_[i]) << b;
      s.limbs_[i + n / 32] |= static_cast<std::uint32_t>(v);
      s.limbs_[i + n / 32 + 1] |= static_cast<std::uint32_t>(v >> 32);
    }
    s.trim();
    return s;
  }

  /// The floor of this / 2^n.
  Natural shifted_right(std::size_t n) const {
    Natural s;
    if (n / 32 >= limbs_.size()) return s;
    s.limbs_.assign(limbs_.size() - n / 32, 0);
    const unsigned b = static_cast<unsigned>(n % 32);
    for (std::size_t i = 0; i < s.limbs_.size(); ++i) {
      std::uint64_t v = limbs_[i + n / 32];
      if (i + n / 32 + 1 < limbs_.size()) v |= static_cast<std::uint64_t>(limbs_[i + n / 32 + 1]) << 32;
      s.limbs_[i] = static_cast<std::uint32_t>(v >> b);
    }
    s.trim();
    return s;
  }

  std::uint32_t low_limb() const { return limb(0); }

 private:
  std::uint32_t limb(std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

/// A fixed-point number: value / 2^W, with `error` units of 2^-W at most
/// between it and what it stands for.
struct Approximation {
  Natural value;
  std::uint64_t error = 0;
};

/// a b / 2^W, truncated.
Natural times(const Natural& a, const Natural& b, std::size_t w) { return (a * b).shifted_right(w); }

/// Sum over n of (-1)^n / ((2n+1) q^(2n+1)), times 2^W: each term
/// 2^W / q^(2n+1) errs by less than 1 + (its predecessor's error) / q^2,
/// below 2 units, and its quotient by 2n+1 by less than 3; the alternating
/// rest after the last term taken (which is 0) is below 3. So the error is
/// below 3 (terms + 1).
Approximation arctangent_of_inverse(std::uint32_t q, std::size_t w) {
  Natural term = Natural::power_of_two(w) / q;
  Natural positive;
  Natural negative;
  std::uint64_t terms = 0;
  for (std::uint32_t n = 0; !term.is_zero(); ++n, ++terms) {
    const Natural part = term / (2 * n + 1);
    if (n % 2 == 0) positive = positive + part; else negative = negative + part;
    term = term / (q * q);
  }
  return {negative < positive ? positive - negative : Natural(), 3 * (terms + 1)};
}

/// pi/2 times 2^W, within 2 units: Machin's formula pi/4 = 4 atan(1/5) -
/// atan(1/239) at W + 32 bits, whose error (8 and 2 times the two
/// arctangents') stays below 2^31 units there for any W below 2^24, then
/// cut by 32 bits: at most 1/2 + 1 unit.
Natural machin_half_pi(std::size_t w) {
  const std::size_t wide = w + 32;
  const Approximation a = arctangent_of_inverse(5, wide);
  const Approximation b = arctangent_of_inverse(239, wide);
  return (a.value * 8U - b.value * 2U).shifted_right(32);
}

constexpr std::size_t first_precision = 128;

/// The same, made once for the arctangent's first precision.
Natural half_pi(std::size_t w) {
  if (w != first_precision) return machin_half_pi(w);
  static const Natural kept = machin_half_pi(first_precision);
  return kept;
}

/// The extended number nearest to value / 2^W, if every value within
/// `error` units of it rounds to that same number.
bool decided(const Approximation& a, std::size_t w, bool negative, ExtendedBits& result) {
  if (a.value < Natural(a.error + 1)) return false;
  const Natural ends[2] = {a.value - Natural(a.error), a.value + Natural(a.error)};
  ExtendedBits rounded[2];
  for (int i = 0; i < 2; ++i) {
    const std::size_t length = ends[i].bit_length();
    if (length <= 65) return false;
    std::uint64_t significand = ends[i].bits_from(length - 64);
    long exponent = static_cast<long>(length) - 1 - static_cast<long>(w);
    const bool half = ends[i].bit(length - 65);
    if (half && (ends[i].any_below(length - 65) || (significand & 1) != 0)) {
      if (++significand == 0) {
        significand = std::uint64_t{1} << 63;
        ++exponent;
      }
    }
    rounded[i] = {significand, static_cast<std::uint16_t>((exponent + extended_exponent_bias) |
                                                          (negative ? extended_sign_bit : 0))};
  }
  if (rounded[0].significand != rounded[1].significand || rounded[0].sign_exponent != rounded[1].sign_exponent)
    return false;
  result = rounded[0];
  return true;
}

int exponent_of(ExtendedBits x) { return (x.sign_exponent & extended_exponent_mask) - extended_exponent_bias; }

/// sin r or cos r times 2^W for 0 <= r <= pi/4 + 2^-W within 2 units,
/// by their series: each term from the one before, by r^2 (within 1
/// unit) and the two factors of the factorial, errs by at most
/// (its predecessor's error + 2) / 6 + 1, so by 2 units at most; the
/// alternating rest after the last term taken (0) is below 2 units; and
/// r's 2 units pass through a derivative of at most 1.
bool series_of(const Natural& r, std::size_t w, bool sine, Approximation& result) {
  const Natural r2 = times(r, r, w);
  Natural term = sine ? r : Natural::power_of_two(w);
  Natural positive;
  Natural negative;
  std::uint64_t terms = 0;
  for (std::uint32_t n = sine ? 1 : 0; !term.is_zero(); n += 2, ++terms) {
    if (terms % 2 == 0) positive = positive + term; else negative = negative + term;
    term = times(term, r2, w) / ((n + 1) * (n + 2));
  }
  if (positive < negative) return false;
  result = {positive - negative, 2 * terms + 8};
  return true;
}

/// The sine (cosine) of a finite x with |x| >= 2^-32.
ExtendedBits exact_sine_cosine(ExtendedBits x, bool cosine) {
  const int e = exponent_of(x);
  const bool x_negative = (x.sign_exponent & extended_sign_bit) != 0;
  for (std::size_t w = first_precision;; w *= 2) {
    // |x| 2^V, exactly (V - 63 + e >= 0), reduced by the nearest multiple
    // k of pi/2 at V = W + e + 4 bits: pi/2 errs by 2 units there, times
    // k <= 2^(e+1), and the cut to W bits adds one: r is within 2 units.
    const std::size_t extra = e > 0 ? static_cast<std::size_t>(e) + 4 : 4;
    const std::size_t v = w + extra;
    const Natural magnitude = Natural(x.significand).shifted_left(static_cast<std::size_t>(static_cast<long>(v) + e - 63));
    const Natural quarter = half_pi(v);
    const Natural k = (magnitude.shifted_left(1) + quarter) / quarter.shifted_left(1);
    const Natural multiple = k * quarter;
    const bool r_negative = magnitude < multiple;
    const Natural r = (r_negative ? multiple - magnitude : magnitude - multiple).shifted_right(extra);
    // sin x and cos x from sin |r| or cos |r|, by the quadrant k mod 4 and
    // the signs of r and x.
    const unsigned quadrant = k.low_limb() & 3U;
    const bool take_sine = cosine ? quadrant % 2 == 1 : quadrant % 2 == 0;
    bool negative_result = cosine ? quadrant == 1 || quadrant == 2 : quadrant >= 2;
    if (take_sine && r_negative) negative_result = !negative_result;
    if (!cosine && x_negative) negative_result = !negative_result;
    Approximation value;
    if (!series_of(r, w, take_sine, value)) continue;
    ExtendedBits result;
    if (decided(value, w, negative_result, result)) return result;
  }
}

}  // namespace

ExtendedBits exact_sine(ExtendedBits x) { return exact_sine_cosine(x, false); }
ExtendedBits exact_cosine(ExtendedBits x) { return exact_sine_cosine(x, true); }

/// The arctangent of a finite x with |x| >= 2^-33.
ExtendedBits exact_arctangent(ExtendedBits x) {
  const int e = exponent_of(x);
  const bool negative = (x.sign_exponent & extended_sign_bit) != 0;
  const bool inverted = e > 0 || (e == 0 && x.significand != std::uint64_t{1} << 63);
  for (std::size_t w = first_precision;; w *= 2) {
    // t = |x| exactly (W - 63 + e >= 32), or 1/|x| within 1 unit.
    Natural t;
    if (!inverted) {
      t = Natural(x.significand).shifted_left(static_cast<std::size_t>(static_cast<long>(w) + e - 63));
    } else if (static_cast<long>(w) + 63 - e >= 0) {
      t = Natural::power_of_two(static_cast<std::size_t>(static_cast<long>(w) + 63 - e)) / Natural(x.significand);
    }
    // Euler's series: atan t = sum of a_n, a_0 = t / (1 + t^2),
    // a_n = a_(n-1) y 2n / (2n+1), y = t^2 / (1 + t^2) <= 1/2. t^2 is within
    // 3 units, 1 + t^2 too; y within 6 and a_0 within 4 (the quotients'
    // errors through their derivatives, and their cuts). Each term errs by
    // at most half its predecessor's error, plus 3 through y (a term is at
    // most 1/2) and 2 cuts: by 10 units at most. The rest after the last term
    // taken (0) is below 20 units; t's error is in a_0 and y already.
    const Natural t2 = times(t, t, w);
    const Natural one_plus = Natural::power_of_two(w) + t2;
    const Natural y = t2.shifted_left(w) / one_plus;
    Natural term = t.shifted_left(w) / one_plus;
    Natural sum;
    std::uint64_t terms = 0;
    for (std::uint32_t n = 1; !term.is_zero(); ++n, ++terms) {
      sum = sum + term;
      term = (times(term, y, w) * (2 * n)) / (2 * n + 1);
    }
    Approximation angle{sum, 10 * terms + 32};
    if (inverted) {
      // pi/2 - atan t, with pi/2's 2 units.
      const Natural quarter = half_pi(w);
      if (quarter < angle.value) continue;
      angle = {quarter - angle.value, angle.error + 2};
    }
    ExtendedBits result;
    if (decided(angle, w, negative, result)) return result;
  }
}

}  // namespace zelok::trig
