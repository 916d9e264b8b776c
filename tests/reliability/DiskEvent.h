// One call of a run that changes or flushes a file, as the simulated disk of the power-cut test
// replays it: a record of what the run asked of the disk, in the order it asked.
#pragma once

#include <string>

struct DiskEvent {
  enum Kind {
    kOpen,        // `file` now stands for the file at `path`
    kWrite,       // `data` written into `file` at `offset`
    kTruncate,    // `file` cut to `offset` bytes
    kSync,        // `file`'s content flushed to the disk
    kFolderSync,  // the names in the folder `path` flushed to the disk
    kRename,      // the file at `path` takes the place of `to`
    kDelete,      // the name `path` removed
  };
  DiskEvent(Kind kind, const char* by) : kind(kind), by(by) {}

  Kind kind;
  const char* by;  // "engine" (its file layer) or "seam" (the run's FileSystem)
  int file = -1;   // a number for each open of a file, as the run holds it
  std::string path;
  std::string to;
  long long offset = 0;
  std::string data;
  bool created = false;  // kOpen: the name was not there before
  bool emptied = false;  // kOpen: a file already there was cut to nothing
};

// The event in one line, its data left out, for the test's messages.
std::string Describe(const DiskEvent& event);

// Whether the event orders what reaches the disk, so that a cut just before it and a cut just
// after it may leave different things: a flush of a file or of a folder, a new name, a rename, a
// removal.
bool OrdersTheDisk(const DiskEvent& event);
