// Keeps the windows alive while the engine works: the desktop's keep-alive is called from inside
// long statements and from the file layer under them.
#include "db/EngineHeartbeat.h"

#include <sqlite3.h>

#include <chrono>
#include <future>

#include "platform/Desktop.h"

namespace {

// Some tens of microseconds of work between two calls: often enough for any deadline the desktop
// keeps, rare enough that the call's own cost does not show.
constexpr int kStepsPerBeat = 2000;
constexpr unsigned kPageCallsPerBeat = 8;
// How often the desktop is called while a sync waits for the disk.
constexpr std::chrono::milliseconds kSyncBeat(10);

int StatementBeat(void* desktop) {
  static_cast<Desktop*>(desktop)->KeepAlive();
  return 0;  // never interrupts the statement
}

}  // namespace

void KeepAliveDuringStatements(sqlite3* connection, Desktop& desktop) {
  sqlite3_progress_handler(connection, kStepsPerBeat, &StatementBeat, &desktop);
}

struct IoHeartbeat::Layer {
  Desktop& desktop;
  sqlite3_vfs* real;
  sqlite3_vfs vfs;
  unsigned page_calls = 0;

  void Beat() {
    if (++page_calls % kPageCallsPerBeat == 0) desktop.KeepAlive();
  }
};

namespace {

// Our handle comes first; the wrapped layer's own handle follows it in the same allocation.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  IoHeartbeat::Layer* layer;
};

File* Ours(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Ours(file)->real; }

// Reads and writes beat; every other method passes straight through.
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  Ours(f)->layer->Beat();
  return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  Ours(f)->layer->Beat();
  return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
// A commit's sync may wait a good part of a second for the disk, with no page read or written
// meanwhile; it waits on a thread of its own, while this one keeps the windows alive. The engine
// and the file are left alone here until it is done.
int Sync(sqlite3_file* f, int flags) {
  std::future<int> synced = std::async(
      std::launch::async, [f, flags] { return Real(f)->pMethods->xSync(Real(f), flags); });
  while (synced.wait_for(kSyncBeat) != std::future_status::ready) {
    Ours(f)->layer->desktop.KeepAlive();
  }
  return synced.get();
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
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

// The default layers of both platforms' engines are of version 3.
const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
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

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
  auto* layer = static_cast<IoHeartbeat::Layer*>(vfs->pAppData);
  File* ours = Ours(file);
  ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
  ours->layer = layer;
  const int result = layer->real->xOpen(layer->real, name, ours->real, flags, out);
  // A handle whose open failed has no methods, so that the engine does not close it.
  ours->base.pMethods = ours->real->pMethods != nullptr ? &kMethods : nullptr;
  return result;
}

}  // namespace

IoHeartbeat::IoHeartbeat(Desktop& desktop)
    : layer_(new Layer{desktop, sqlite3_vfs_find(nullptr), {}}) {
  sqlite3_vfs& vfs = layer_->vfs;
  vfs = *layer_->real;
  vfs.zName = "zendrik-heartbeat";
  vfs.szOsFile = static_cast<int>(sizeof(File)) + layer_->real->szOsFile;
  vfs.pAppData = layer_.get();
  vfs.xOpen = &Open;
  vfs.pNext = nullptr;
  sqlite3_vfs_register(&vfs, 1);
}

IoHeartbeat::~IoHeartbeat() {
  sqlite3_vfs_unregister(&layer_->vfs);
  sqlite3_vfs_register(layer_->real, 1);
}
