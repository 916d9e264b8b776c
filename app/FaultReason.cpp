// A file's fault in the words of a user who looks at the folder.
#include "app/FaultReason.h"

std::string FaultReason(FileFault fault, bool several) {
  const std::string files = several ? "the files" : "the file";
  switch (fault) {
    case FileFault::kDiskFull:
      return "the disk is full";
    case FileFault::kDiskError:
      return "the disk reported an error";
    case FileFault::kReadOnly:
      return files + " could not be written to";
    case FileFault::kUnreadable:
      return files + " could not be read";
    case FileFault::kOutOfMemory:
      return "the computer ran out of memory";
    case FileFault::kHeldElsewhere:
      return std::string("another program held ") + (several ? "them" : "it");
    case FileFault::kNone:
      break;
  }
  return "";
}
