// A file-system layer for SQLite that fails writes the way a full or failing disk does.
#include "tests/reliability/FaultyVfs.h"

#include <utility>

// Our handle comes first; the default layer's own handle follows it in the same allocation.
struct FaultyVfs::File {
  sqlite3_file base;
  sqlite3_file* real;
  FaultyVfs* owner;
  bool watched;
};

namespace {

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultyVfs::File*>(file)->real; }

// Every method but Write and Sync passes straight through to the default layer's file.
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
// No memory-mapped pages: every write must pass through Write.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

}  // namespace

FaultyVfs::FaultyVfs(DiskFault fault) : fault_(std::move(fault)), real_(sqlite3_vfs_find(nullptr)) {
  vfs_ = *real_;
  vfs_.zName = "zendrik-faulty-disk";
  vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
  vfs_.pAppData = this;
  vfs_.xOpen = &FaultyVfs::Open;
  vfs_.pNext = nullptr;
  sqlite3_vfs_register(&vfs_, 1);
}

FaultyVfs::~FaultyVfs() {
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(real_, 1);
}

int FaultyVfs::Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
  static const sqlite3_io_methods kMethods = {3,
                                              Close,
                                              Read,
                                              &FaultyVfs::Write,
                                              Truncate,
                                              &FaultyVfs::Sync,
                                              FileSize,
                                              Lock,
                                              Unlock,
                                              CheckReservedLock,
                                              FileControl,
                                              SectorSize,
                                              DeviceCharacteristics,
                                              ShmMap,
                                              ShmLock,
                                              ShmBarrier,
                                              ShmUnmap,
                                              Fetch,
                                              Unfetch};
  auto* self = static_cast<FaultyVfs*>(vfs->pAppData);
  auto* ours = reinterpret_cast<File*>(file);
  ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
  ours->owner = self;
  ours->watched = false;
  if (name != nullptr) {
    for (const std::string& prefix : self->fault_.path_prefixes) {
      if (std::string(name).compare(0, prefix.size(), prefix) == 0) ours->watched = true;
    }
  }
  const int result = self->real_->xOpen(self->real_, name, ours->real, flags, out);
  // A handle whose open failed has no methods, so that SQLite does not close it.
  ours->base.pMethods = ours->real->pMethods != nullptr ? &kMethods : nullptr;
  return result;
}

int FaultyVfs::Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* ours = reinterpret_cast<File*>(file);
  FaultyVfs& self = *ours->owner;
  if (ours->watched) {
    if (self.fault_.kind == DiskFault::kWrite &&
        self.written_ + amount > self.fault_.budget_bytes) {
      ++self.failures_;
      return self.fault_.error;
    }
    self.written_ += amount;
  }
  return ours->real->pMethods->xWrite(ours->real, data, amount, offset);
}

int FaultyVfs::Sync(sqlite3_file* file, int flags) {
  auto* ours = reinterpret_cast<File*>(file);
  FaultyVfs& self = *ours->owner;
  if (ours->watched && self.fault_.kind == DiskFault::kSync &&
      self.written_ > self.fault_.budget_bytes) {
    ++self.failures_;
    return self.fault_.error;
  }
  return ours->real->pMethods->xSync(ours->real, flags);
}
