// Reals whose text form is easy to get wrong, drawn at random by class, for comparing the text
// form we make with the engine's.
#pragma once

#include <cstddef>
#include <random>

// One class of reals: its name and a draw of one finite, non-negative member.
struct RealClass {
  const char* name;
  double (*draw)(std::mt19937_64& random);
};

extern const RealClass kRealClasses[];
extern const size_t kRealClassCount;
