// Why a statement failed, where the fault lies with the file, its disk or the memory.
#include "db/FileFault.h"

#include <sqlite3.h>

bool HeldByAnother(int result) {
  const int primary = result & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

FileFault FileFaultOf(int result) {
  if (result == SQLITE_IOERR_NOMEM) return FileFault::kOutOfMemory;
  if (HeldByAnother(result)) return FileFault::kHeldElsewhere;
  switch (result & 0xff) {
    case SQLITE_FULL:
      return FileFault::kDiskFull;
    case SQLITE_IOERR:
      return FileFault::kDiskError;
    case SQLITE_READONLY:
      return FileFault::kReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
      return FileFault::kUnreadable;
    case SQLITE_NOMEM:
      return FileFault::kOutOfMemory;
    default:
      return FileFault::kNone;
  }
}
