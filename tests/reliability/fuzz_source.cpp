// libFuzzer target: every input is a source file, converted whole (integrity check, column
// listing, both preparations and all four stages) into throw-away outputs. Built with
// -DZENDRIK_FUZZ=ON under clang; scripts/fuzz runs it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/reliability/SourceRun.h"

namespace {
std::string work_folder;

void RemoveWorkFolder() {
  std::error_code error;
  std::filesystem::remove_all(work_folder, error);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder of our own for the source, the outputs and the run log; in memory where possible,
  // as the outputs are synced to disk on every commit.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string folder = std::string(base) + "/zendrik-fuzz-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("zendrik fuzz folder");
    std::abort();
  }
  work_folder = folder;
  std::atexit(RemoveWorkFolder);  // libFuzzer ends a timed run with exit()
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SourceRunResult result = RunOnSourceBytes(data, size);
  // Whatever the input, the run ends on its end line and leaves its source as it was.
  static const std::string kEnd = "End of program\n--------------------------\n\n";
  if (result.log.size() < kEnd.size() ||
      result.log.compare(result.log.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    std::fprintf(stderr, "the run did not end on its end line:\n%s\n", result.log.c_str());
    std::abort();
  }
  if (result.source_after != std::string(reinterpret_cast<const char*>(data), size)) {
    std::fprintf(stderr, "the run changed its source\n");
    std::abort();
  }
  return 0;
}
