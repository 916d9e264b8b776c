// Random numbers for the sample generator: splitmix64, so the output is the same with every
// compiler and library, and the picks made from it.
#pragma once

#include <cstddef>
#include <cstdint>

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with all 53 bits used, so derived reals carry full precision.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Uniform in [0, n); the modulo bias is far below anything a sample could show.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  bool Chance(double p) { return Unit() < p; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// One of `items`, each as likely as its `weight` says.
template <typename T, std::size_t N>
const T& PickWeighted(Rng& rng, const T (&items)[N]) {
  int total = 0;
  for (const T& item : items) total += item.weight;
  auto roll = static_cast<int>(rng.Below(static_cast<std::uint64_t>(total)));
  for (const T& item : items) {
    if (roll < item.weight) return item;
    roll -= item.weight;
  }
  return items[N - 1];
}
