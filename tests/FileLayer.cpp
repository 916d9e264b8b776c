// A file layer of the engine's own that wraps the default one.
#include "tests/FileLayer.h"

#include <sqlite3.h>

// Puts a C++ object between the engine and its default file layer. The constructor registers a
// copy of the default sqlite3_vfs whose open and delete calls lead here. Each open places a File
// in front of the wrapped layer's handle and gives the engine the method table kMethods. A later
// read, write, sync, unlock or truncate then goes to the FileLayer's virtual method for a watched
// file, or else directly to the wrapped handle; the remaining calls are forwarded without asking.
// The registration, reached through pAppData, ties the C struct to the object and must stay at one
// address while registered.
struct FileLayer::Registration {
  FileLayer* layer;
  sqlite3_vfs* wrapped;
  sqlite3_vfs vfs;
};

namespace {

// Our handle comes first; the wrapped layer's own handle follows it in the same allocation.
struct File {
  sqlite3_file base;
  // Points just behind this struct, into memory the engine allocated, so it is not freed
  // separately.
  sqlite3_file* real;
  FileLayer* layer;
  const char* path;  // the engine keeps it until the file is closed
  // Decided once, at open, so a file's calls all go the same way until it is closed.
  bool watched;
};

// The cast holds because `base` is the first member, so both pointers have the same address. It
// suits the handles the engine passes in, not the wrapped ones.
File* Ours(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Ours(file)->real; }

}  // namespace

// Reaches the layer's protected methods from the engine's plain function pointers.
class FileLayerCalls {
 public:
  static int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    // The layer is given the wrapped handle, not `f`: with `f`, the default FileLayer::Read would
    // call xRead of kMethods and end up here again without end.
    return Ours(f)->watched ? Ours(f)->layer->Read(Real(f), data, amount, offset)
                            : Real(f)->pMethods->xRead(Real(f), data, amount, offset);
  }
  static int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return Ours(f)->watched ? Ours(f)->layer->Write(Real(f), data, amount, offset)
                            : Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
  }
  static int Sync(sqlite3_file* f, int flags) {
    return Ours(f)->watched ? Ours(f)->layer->Sync(Real(f), flags)
                            : Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int Unlock(sqlite3_file* f, int level) {
    return Ours(f)->watched ? Ours(f)->layer->Unlock(Real(f), level)
                            : Real(f)->pMethods->xUnlock(Real(f), level);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Ours(f)->watched ? Ours(f)->layer->Truncate(Real(f), size)
                            : Real(f)->pMethods->xTruncate(Real(f), size);
  }
  static int Open(FileLayer& layer, const char* path, sqlite3_file* real, int flags, int* out) {
    return layer.Open(path, real, flags, out);
  }
  static int Delete(sqlite3_vfs* vfs, const char* path, int sync_folder) {
    auto* registration = static_cast<FileLayer::Registration*>(vfs->pAppData);
    // A delete comes with a path and no handle, so there is no `watched` flag to consult and the
    // layer is asked afresh.
    if (!registration->layer->Watches(path)) {
      return registration->wrapped->xDelete(registration->wrapped, path, sync_folder);
    }
    return registration->layer->Delete(path, sync_folder != 0);
  }
  static bool Watches(FileLayer& layer, const char* path) { return layer.Watches(path); }
};

namespace {

// Closes the wrapped handle only; the File holds nothing to release, and its memory belongs to the
// engine.
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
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
// The shared-memory calls are forwarded without a null check, so the wrapped method table has to
// be of version 2 or later.
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
// No memory-mapped pages: every page goes through Read and Write.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // Success with a null page makes the engine fall back to xRead; an error code here would fail
  // the page read instead.
  return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// The default layers of both platforms' engines are of version 3.
const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     &FileLayerCalls::Read,
                                     &FileLayerCalls::Write,
                                     &FileLayerCalls::Truncate,
                                     &FileLayerCalls::Sync,
                                     FileSize,
                                     Lock,
                                     &FileLayerCalls::Unlock,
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
  auto* registration = static_cast<FileLayer::Registration*>(vfs->pAppData);
  File* ours = Ours(file);
  // `ours + 1` is the first byte after the File; the szOsFile set in the constructor reserves the
  // room for the wrapped handle there.
  ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
  ours->layer = registration->layer;
  ours->path = name;
  ours->watched = FileLayerCalls::Watches(*registration->layer, name);
  // Whichever open runs has to leave the wrapped handle's pMethods either set or null, because the
  // choice of method table below depends on it and not on this result.
  const int result =
      ours->watched
          ? FileLayerCalls::Open(*registration->layer, name, ours->real, flags, out)
          : registration->wrapped->xOpen(registration->wrapped, name, ours->real, flags, out);
  // A handle whose open failed has no methods, so that the engine does not close it.
  ours->base.pMethods = ours->real->pMethods != nullptr ? &kMethods : nullptr;
  // An error can come back with methods set; the engine then still calls Close, which lets the
  // wrapped layer clean up.
  return result;
}

}  // namespace

FileLayer::FileLayer(const char* name)
    : registration_(new Registration{this, sqlite3_vfs_find(nullptr), {}}) {
  sqlite3_vfs& vfs = registration_->vfs;
  // The copy keeps the wrapped layer's functions for everything not replaced below, such as path
  // resolution, randomness and time.
  vfs = *registration_->wrapped;
  vfs.zName = name;
  // The engine allocates this many bytes per file. With 8-byte pointers a File takes 40; if the
  // wrapped handle needed 120, the sum would be 160, with that handle starting at byte 40.
  vfs.szOsFile = static_cast<int>(sizeof(File)) + registration_->wrapped->szOsFile;
  // This replaces whatever the wrapped layer kept in pAppData, which is why its xOpen and xDelete
  // are called with its own struct and not with this copy.
  vfs.pAppData = registration_.get();
  vfs.xOpen = &::Open;  // the layer's own, not the member of that name
  vfs.xDelete = &FileLayerCalls::Delete;
  vfs.pNext = nullptr;
  sqlite3_vfs_register(&vfs, 1);
}

FileLayer::~FileLayer() {
  // Must happen before the registration is freed, which follows this body when the members are
  // destroyed; the engine's list would otherwise hold a dangling pointer.
  sqlite3_vfs_unregister(&registration_->vfs);
  sqlite3_vfs_register(registration_->wrapped, 1);
}

bool FileLayer::Watches(const char*) { return true; }

// Undoes the `ours + 1` of Open by stepping back one File. Only a wrapped handle opened through
// this layer may be passed; the engine's own handle would lead to memory before the allocation.
const char* FileLayer::PathOf(sqlite3_file* file) {
  // The wrapped layer's handle follows ours in the same allocation.
  return (reinterpret_cast<File*>(file) - 1)->path;
}

int FileLayer::Read(sqlite3_file* file, void* data, int amount, long long offset) {
  return file->pMethods->xRead(file, data, amount, offset);
}

int FileLayer::Write(sqlite3_file* file, const void* data, int amount, long long offset) {
  return file->pMethods->xWrite(file, data, amount, offset);
}

int FileLayer::Sync(sqlite3_file* file, int flags) { return file->pMethods->xSync(file, flags); }

int FileLayer::Unlock(sqlite3_file* file, int level) {
  return file->pMethods->xUnlock(file, level);
}

int FileLayer::Truncate(sqlite3_file* file, long long size) {
  return file->pMethods->xTruncate(file, size);
}

int FileLayer::Open(const char* path, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* wrapped = registration_->wrapped;
  return wrapped->xOpen(wrapped, path, file, flags, out_flags);
}

int FileLayer::Delete(const char* path, bool sync_folder) {
  sqlite3_vfs* wrapped = registration_->wrapped;
  return wrapped->xDelete(wrapped, path, sync_folder ? 1 : 0);
}
