// Why a statement failed, where the fault lies with the file, its disk or the memory.
#include "db/FileFault.h"

#include <sqlite3.h>

FileFault FileFaultOf(int result) {
  if (result == SQLITE_IOERR_NOMEM) return FileFault::kOutOfMemory;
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
    case SQLITE_BUSY:
      return FileFault::kHeldElsewhere;
    default:
      return FileFault::kNone;
  }
}
