// One whole conversion of a source given as bytes, into throw-away outputs: what the fuzz target
// does with every input, and what the regression test replays for every input it ever crashed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the run left behind.
struct SourceRunResult {
  std::string log;           // the whole run log
  std::string source_after;  // the source file's bytes after the run
};

// Writes `bytes` as the source "source.sqb" in the working directory, clears the output folder
// "display" there and the run log, and runs the conversion answered with OK, that source and
// that folder.
SourceRunResult RunOnSourceBytes(const uint8_t* bytes, size_t size);
