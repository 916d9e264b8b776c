// The operating system's files with every flush left out, through both ways a run reaches the
// disk: for runs that are never cut, whose flushes would cost a test most of its time and change
// nothing it reads.
#pragma once

#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "tests/FileLayer.h"

// The engine's file layer while it lives, answering every flush at once without making it.
class NoFlushEngineLayer : public FileLayer {
 public:
  NoFlushEngineLayer() : FileLayer("zendrik-no-flush") {}

 protected:
  int Sync(sqlite3_file* file, int flags) override;
};

// The file-system seam, answering the flush of a file or a folder at once without making it.
class NoFlushFileSystem : public FileSystem {
 public:
  std::unique_ptr<WritableFile> Create(const std::string& path) override;
  bool SyncFolder(const std::string& folder) override;
};
