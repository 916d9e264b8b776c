// Reads the sample generator's command line and clears the way for its output file.
#include "Options.h"

#include <filesystem>
#include <system_error>

namespace {

// Accepts decimal digits only: a sign, a space or an empty text fails, and value is then left as
// it was.
bool ParseNumber(const char* text, std::uint64_t& value) {
  if (!text || !*text) return false;
  std::uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    // Tested before multiplying, since unsigned arithmetic wraps silently. After
    // 1844674407370955161 a final 5 gives UINT64_MAX and passes, while a 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// An option that takes a whole number within limits.
struct Limit {
  const char* name;
  std::uint64_t* target;
  std::uint64_t min, max;
};

// Reads the value of the option at argv[i], the limit it names; returns an empty text on
// success, else what is wrong.
std::string ParseLimited(int argc, char** argv, int i, const Limit& l) {
  std::uint64_t v = 0;
  // The order matters: the test of i guards argv[i + 1], and v is compared only once it has been
  // parsed.
  if (i + 1 >= argc || !ParseNumber(argv[i + 1], v) || v < l.min || v > l.max)
    return argv[i] + std::string(" needs a whole number from ") + std::to_string(l.min) + " to " +
           std::to_string(l.max);
  *l.target = v;
  return {};
}

}  // namespace

// Goes through the arguments once; an option with a value skips that value by an extra ++i. A
// repeated option overwrites the earlier value, while a second output name is an error. It stops
// at the first mistake, so opt may be partly filled, and --help excuses only a missing output
// name.
std::string ParseArgs(int argc, char** argv, Options& opt) {
  const Limit limits[] = {
      {"--aircraft", &opt.counts.aircraft, 1, 5000000},
      {"--flights", &opt.counts.flights, 0, 100000000},
      {"--sessions", &opt.counts.sessions, 1, 1000000},
      {"--seed", &opt.seed, 0, UINT64_MAX},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") {
      opt.force = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      opt.help = true;
      continue;
    }
    if (arg == "--shape") {
      const ShapeName* found = i + 1 < argc ? FindShape(argv[i + 1]) : nullptr;
      if (!found) return "--shape needs one of the shape names";
      opt.shape = found->shape;
      opt.shapeName = found->name;
      ++i;
      continue;
    }
    const Limit* limit = nullptr;
    for (const Limit& l : limits)
      if (arg == l.name) limit = &l;
    if (limit) {
      const std::string wrong = ParseLimited(argc, argv, i, *limit);
      if (!wrong.empty()) return wrong;
      ++i;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return "unknown option " + arg;
    if (!opt.output.empty()) return "more than one output file given";
    opt.output = arg;
  }
  if (opt.output.empty() && !opt.help) return "no output file given";
  return {};
}

std::string PrepareOutput(const Options& opt) {
  namespace fs = std::filesystem;
  const std::string path = opt.output;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const fs::path p = path + suffix;
    std::error_code ec;
    // Looks at a link itself, not its target, so a dangling link counts as existing and removal
    // takes only the link.
    const fs::file_status status = fs::symlink_status(p, ec);
    if (ec || !fs::exists(status)) continue;
    // A leftover journal alone is enough to refuse, even when the database file is gone.
    if (!opt.force) return p.string() + " already exists (use --force to overwrite)";
    // fs::remove would delete an empty directory, so directories are refused first.
    if (fs::is_directory(status)) return p.string() + " is a directory";
    if (!fs::remove(p, ec) || ec) return "cannot remove " + p.string() + ": " + ec.message();
  }
  return {};
}
