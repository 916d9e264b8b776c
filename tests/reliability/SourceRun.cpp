// One whole conversion of a source given as bytes, into throw-away outputs.
#include "tests/reliability/SourceRun.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/reliability/AnsweringDesktop.h"

namespace {
// A file that cannot be opened gives an empty string, so a missing log looks the same as an empty
// one.
std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
}  // namespace

SourceRunResult RunOnSourceBytes(const uint8_t* bytes, size_t size) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::remove_all("display", error);
  fs::create_directory("display", error);
  fs::remove(kRunLogName, error);
  // SQLite would take a journal or -wal left by an earlier input as belonging to the new source
  // and could apply it, mixing two inputs.
  for (const char* leftover : {"source.sqb-journal", "source.sqb-wal", "source.sqb-shm"}) {
    fs::remove(leftover, error);
  }
  {
    // The inner block closes the stream, so all bytes are in the file before the run opens it.
    std::ofstream source("source.sqb", std::ios::binary | std::ios::trunc);
    source.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  AnsweringDesktop desktop("source.sqb", "display");
  RunImport(desktop);
  return {Slurp(kRunLogName), Slurp("source.sqb")};
}
