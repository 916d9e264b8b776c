// Why a statement failed, where the fault lies with the file, its disk or the memory, and not
// with the row it wrote.
#pragma once

enum class FileFault {
  kNone,  // no such fault: the statement went through, or its own data was refused
  kDiskFull,
  kDiskError,   // an I/O error
  kReadOnly,    // the file can no longer be written to
  kUnreadable,  // the file can no longer be opened, or is no longer a database
  kOutOfMemory,
  kHeldElsewhere,  // another program held a lock past the wait
};

// The fault behind the engine's result `result` (primary or extended code). A file whose
// statements met one holds less than they were to write.
FileFault FileFaultOf(int result);

// Whether the engine's result `result` says another program (or another connection in this one)
// held the file's lock past the wait: busy, or locked. The one place that tells it.
bool HeldByAnother(int result);
