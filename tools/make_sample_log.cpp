// zendrik-sample: writes a deterministic, realistic flight-log database (.sqb) for tests,
// demos and the benchmark: Aircraft, Flights and Sessions with the columns the converter
// reads, plus the extra columns and tables a real log carries. --shape bends it towards one
// kind of awkward content (long texts, NULLs, integer limits, awkward reals, sparse ids, an
// index the converter's scan may use). This file is its entry point: the command line's
// answers and the one place a failure is reported.

#include <cstdio>
#include <exception>
#include <string>

#include "Generate.h"
#include "Locations.h"
#include "Options.h"

namespace {

constexpr const char* kProgram = "zendrik-sample";
constexpr const char* kUsage =
    "zendrik-sample OUTPUT.sqb [--aircraft N] [--flights N] [--sessions N] [--seed S] [--force]\n"
    "                      [--shape standard|text-heavy|nulls|int-limits|full-reals|id-gaps|"
    "flights-index]";

}  // namespace

int main(int argc, char** argv) {
  std::string created;  // removed again if generation fails half-way
  try {
    Options opt;
    const std::string usageError = ParseArgs(argc, argv, opt);
    if (!usageError.empty()) {
      std::fprintf(stderr, "%s: %s; usage: %s\n", kProgram, usageError.c_str(), kUsage);
      return 2;
    }
    if (opt.help) {
      std::printf("usage: %s\n", kUsage);
      return 0;
    }
    const std::string refusal = PrepareOutput(opt);
    if (!refusal.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, refusal.c_str());
      return 1;
    }
    created = opt.output;
    Generate(opt.output, opt.counts, opt.seed, opt.shape);
    created.clear();
    std::printf(
        "%s: wrote %s: %llu aircraft, %llu flights, %llu sessions, %zu locations (seed %llu%s%s)\n",
        kProgram, opt.output.c_str(), static_cast<unsigned long long>(opt.counts.aircraft),
        static_cast<unsigned long long>(opt.counts.flights),
        static_cast<unsigned long long>(opt.counts.sessions), kLocationCount,
        static_cast<unsigned long long>(opt.seed), opt.shape == Shape::Standard ? "" : ", shape ",
        opt.shape == Shape::Standard ? "" : opt.shapeName);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s%s%s\n", kProgram, created.c_str(), created.empty() ? "" : ": ",
                 e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: %s%sunexpected failure\n", kProgram, created.c_str(),
                 created.empty() ? "" : ": ");
  }
  if (!created.empty()) std::remove(created.c_str());
  return 1;
}
