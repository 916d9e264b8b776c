// A disk as a power cut finds it: for each file, what was flushed and what was written since; for
// the folder, the names it had at its last flush and the changes since. Replays the record of a
// run (DiskEvent) and tells what the folder may hold after a cut at any point of it.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/DiskEvent.h"

// The folder's files by name, with their bytes.
using FolderContent = std::map<std::string, std::string>;

// What of the writes and name changes not yet flushed a cut keeps. Flushed ones are always kept.
enum class CutKeeps {
  kFlushedOnly,  // nothing more: the drive's cache was lost whole
  kEverything,   // all of it: the cache had just been written out
  // Everything asked before a point, in the order asked, and of the write in flight at that
  // point only its first sectors: a drive that writes in order and lost power mid-write.
  kInOrderTornLast,
  // Any sectors of the writes, each kept or not at random, and the name changes up to a random
  // point: a drive that writes its cache in its own order without a barrier, under a file system
  // that journals its names in order.
  kRandomSectors,
};
const char* NameOf(CutKeeps keeps);

// The sector a drive writes whole or not at all: a write is torn at this granularity, as in the
// engine's own crash tests.
constexpr long long kSectorBytes = 512;

class SimulatedDisk {
 public:
  // `folder`: the one folder the run may change, as ResolvedPath spells it; `start`: its files
  // before the run, all of them on the disk.
  SimulatedDisk(std::string folder, const FolderContent& start);

  // Replays the next event as the run asked it. False, with `problem` saying why, where the event
  // changes a file outside the folder, or the record contradicts itself.
  bool Apply(const DiskEvent& event, std::string* problem);

  // What the folder holds after a power cut now, keeping `keeps` of what was not yet flushed;
  // `random` chooses where the choice is random.
  FolderContent AfterCut(CutKeeps keeps, std::mt19937_64& random) const;

 private:
  // A write, or a cut of the file to `size` (when `cut`), not yet flushed.
  struct Change {
    long long order;
    long long offset;
    std::string data;
    bool cut;
  };
  struct File {
    std::string flushed;
    std::vector<Change> pending;
  };
  // A name given to a file, moved or removed, not yet flushed.
  struct NameChange {
    long long order;
    std::string name;
    std::string to;
    int file;  // for a new name
    enum { kNew, kMoved, kRemoved } kind;
  };
  using Names = std::map<std::string, int>;  // name -> file

  // The name inside the folder, or empty for a path elsewhere.
  std::string NameIn(const std::string& path) const;
  int NewFile();
  bool ApplyOpen(const DiskEvent& event, std::string* problem);
  bool ApplyNames(const DiskEvent& event, std::string* problem);
  static void ApplyChange(const Change& change, std::string& bytes, long long keep_bytes);
  static void ApplyName(const NameChange& change, Names& names);
  // Whether the cut keeps the pending change of `order` and how many of its bytes.
  struct Keeping;

  std::string folder_;
  std::vector<File> files_;
  Names flushed_names_;
  Names names_;  // as the run saw them
  std::vector<NameChange> pending_names_;
  std::map<int, int> opens_;                  // DiskEvent::file -> index in files_
  std::map<int, std::string> opens_outside_;  // opens of files elsewhere, by path
  long long order_ = 0;
};
