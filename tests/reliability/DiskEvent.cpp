// One call of a run that changes or flushes a file.
#include "tests/reliability/DiskEvent.h"

// Puts a recorded file call into words and tells whether it counts as ordering the disk. Only an
// open shows both number and path, so later writes, cuts and flushes, such as "writes 10 bytes at
// 4096 of #3", are matched to their file by number.
std::string Describe(const DiskEvent& event) {
  const std::string by = std::string(event.by) + " ";
  const std::string file = "#" + std::to_string(event.file);
  switch (event.kind) {
    case DiskEvent::kOpen:
      return by +
             (event.created   ? "creates "
              : event.emptied ? "empties "
                              : "opens ") +
             file + " " + event.path;
    case DiskEvent::kWrite:
      return by + "writes " + std::to_string(event.data.size()) + " bytes at " +
             std::to_string(event.offset) + " of " + file;
    case DiskEvent::kTruncate:
      // For a cut, offset holds the new length.
      return by + "cuts " + file + " to " + std::to_string(event.offset) + " bytes";
    case DiskEvent::kSync:
      return by + "flushes " + file;
    case DiskEvent::kFolderSync:
      return by + "flushes the folder " + event.path;
    case DiskEvent::kRename:
      return by + "renames " + event.path + " to " + event.to;
    case DiskEvent::kDelete:
      return by + "removes " + event.path;
  }
  return by + "?";
}

bool OrdersTheDisk(const DiskEvent& event) {
  switch (event.kind) {
    case DiskEvent::kOpen:
      // An open that neither creates nor empties leaves the disk as it was.
      return event.created || event.emptied;
    case DiskEvent::kWrite:
    case DiskEvent::kTruncate:
      return false;
    // Flushes, renames and deletes land here, as would a newly added kind.
    default:
      return true;
  }
}
