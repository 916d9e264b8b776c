// The one way the sample generator fails: the engine's or its own text, reported once, in main.
#pragma once

#include <stdexcept>

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
