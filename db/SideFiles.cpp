// The files the engine keeps beside a database file while it writes it.
#include "db/SideFiles.h"

#include "platform/FileSystem.h"

bool RemoveSideFiles(FileSystem& files, const std::string& path) {
  bool removed = true;
  for (const char* suffix : kSideFileSuffixes) removed = files.Remove(path + suffix) && removed;
  return removed;
}
