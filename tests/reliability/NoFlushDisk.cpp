// The operating system's files with every flush left out.
#include "tests/reliability/NoFlushDisk.h"

#include <sqlite3.h>

#include <utility>

// Flushes report success without reaching the disk, from the engine here and from the seam below,
// while opens, writes and closes go through as usual.
int NoFlushEngineLayer::Sync(sqlite3_file*, int) { return SQLITE_OK; }

namespace {

class NoFlushFile : public WritableFile {
 public:
  explicit NoFlushFile(std::unique_ptr<WritableFile> file) : file_(std::move(file)) {}
  bool Append(const char* data, size_t amount) override { return file_->Append(data, amount); }
  bool Sync() override { return true; }
  bool Close() override { return file_->Close(); }

 private:
  std::unique_ptr<WritableFile> file_;
};

}  // namespace

std::unique_ptr<WritableFile> NoFlushFileSystem::Create(const std::string& path) {
  std::unique_ptr<WritableFile> file = FileSystem::Create(path);
  // A failed creation stays null, so the caller sees the failure rather than a wrapper around
  // nothing.
  if (!file) return nullptr;
  return std::make_unique<NoFlushFile>(std::move(file));
}

bool NoFlushFileSystem::SyncFolder(const std::string&) { return true; }
