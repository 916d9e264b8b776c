// Writes a whole sample log: every table, from one seed, in one transaction.
#pragma once

#include <cstdint>
#include <string>

#include "Shape.h"

struct Counts {
  std::uint64_t aircraft = 3000;
  std::uint64_t flights = 30000;
  std::uint64_t sessions = 300;
};

// Writes the log of `counts` rows and `shape` from `seed` into the empty or missing file at
// `path`; the same arguments write the same bytes. Fails with a Failure, leaving the file
// half written.
void Generate(const std::string& path, const Counts& counts, std::uint64_t seed, Shape shape);
