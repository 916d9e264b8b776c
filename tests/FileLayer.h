// A file layer of the engine's own that wraps the default one, for work to be done on the way to
// the files: every call passes straight through unless the layer replaces it.
#pragma once

#include <memory>

struct sqlite3_file;

// Registered as the engine's default layer while it lives, so every connection opened meanwhile
// goes through it; the layer it wrapped is the default again afterwards, and must outlive every
// connection opened through it. One at a time. Memory-mapped pages are refused, so that every
// read and write of a page passes through Read and Write.
class FileLayer {
 public:
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;
  virtual ~FileLayer();

  struct Registration;

 protected:
  friend class FileLayerCalls;

  // `name` is the layer's name in the engine; it must outlive the layer.
  explicit FileLayer(const char* name);

  // Whether the calls on the file the engine opens or removes under `path` (null for a temporary
  // one) go to the seven below; the others' pass straight through. All of them by default.
  virtual bool Watches(const char* path);
  // `file` is the wrapped layer's own handle; each passes the call on by default.
  virtual int Read(sqlite3_file* file, void* data, int amount, long long offset);
  virtual int Write(sqlite3_file* file, const void* data, int amount, long long offset);
  virtual int Sync(sqlite3_file* file, int flags);
  // Lowers the file's lock to `level` (SQLITE_LOCK_NONE once a transaction has ended).
  virtual int Unlock(sqlite3_file* file, int level);
  // Cuts the file to `size` bytes.
  virtual int Truncate(sqlite3_file* file, long long size);
  // Opens the watched file at `path` into `file`, the wrapped layer's handle that the calls above
  // receive afterwards; `flags` are the engine's SQLITE_OPEN_ flags. Passes the call on by
  // default.
  virtual int Open(const char* path, sqlite3_file* file, int flags, int* out_flags);
  // Removes the watched file at `path` (a rollback journal, whose removal commits a
  // transaction), flushing its folder afterwards when `sync_folder`. Passes the call on by
  // default.
  virtual int Delete(const char* path, bool sync_folder);

  // The path a watched file was opened under (null for a temporary one), from the handle the
  // calls above receive.
  static const char* PathOf(sqlite3_file* file);

 private:
  std::unique_ptr<Registration> registration_;
};
