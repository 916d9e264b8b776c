// The sample generator's command line: what to write where, and whether an existing file may go.
#pragma once

#include <cstdint>
#include <string>

#include "Generate.h"
#include "Shape.h"

constexpr std::uint64_t kDefaultSeed = 20190714;

struct Options {
  std::string output;
  Counts counts;
  std::uint64_t seed = kDefaultSeed;
  Shape shape = Shape::Standard;
  const char* shapeName = "standard";
  bool force = false;
  bool help = false;
};

// Fills `opt` from the arguments; returns an empty text on success, else what is wrong.
std::string ParseArgs(int argc, char** argv, Options& opt);

// Refuses to touch an existing file unless forced; when forced, clears it and any journal
// left beside it, which the engine would otherwise replay into the new file. Returns an empty
// text when the output may be written, else why not.
std::string PrepareOutput(const Options& opt);
