// A file's fault in the words of a user who looks at the folder.
#pragma once

#include <string>

#include "db/FileFault.h"

// Why the file could not be written, e.g. "the disk is full"; `several` when the fault struck
// more than one file. Empty for kNone.
std::string FaultReason(FileFault fault, bool several = false);
