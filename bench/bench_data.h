#pragma once

// Inputs shared by the benchmarks: fixed pseudo-random locators, the same in
// every run, so that every side of a comparison sees the same pairs.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/xorshift.h"

namespace zelok::bench {

using Random = Xorshift;

/// A valid upper-case locator on the globe: fields A to R, sub-squares A to X.
inline std::string random_locator(Random& r) {
  std::string s(6, ' ');
  s[0] = static_cast<char>('A' + r.below(18));
  s[1] = static_cast<char>('A' + r.below(18));
  s[2] = static_cast<char>('0' + r.below(10));
  s[3] = static_cast<char>('0' + r.below(10));
  s[4] = static_cast<char>('A' + r.below(24));
  s[5] = static_cast<char>('A' + r.below(24));
  return s;
}

/// `count` such locators, the same for the same seed.
inline std::vector<std::string> random_locators(std::size_t count, std::uint64_t seed = 1) {
  Random r{0x5EEDC0FFEE123457ULL ^ seed};
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(random_locator(r));
  return out;
}

/// The pairs of the pair benchmarks: a reference and a target, the reference
/// changing every `targets_per_reference` pairs, as in a request's block.
struct LocatorPairs {
  static constexpr std::size_t count = 4096;
  static constexpr std::size_t targets_per_reference = 32;
  std::vector<std::string> references = random_locators(count / targets_per_reference, 2);
  std::vector<std::string> targets = random_locators(count, 3);
  const std::string& reference(std::size_t i) const { return references[i / targets_per_reference]; }
  const std::string& target(std::size_t i) const { return targets[i]; }
};

}  // namespace zelok::bench
