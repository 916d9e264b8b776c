// What the folder holds after an output could not be completed, and what the user is told.
#pragma once

#include <string>
#include <vector>

#include "app/OutputFile.h"

class Desktop;
class FileSystem;
class RunLog;

// After an output could not be completed, gives the folder back the last complete pair: where
// each output the run changed has a backup of its last complete version, the backups take the
// outputs' places (a rename needs no room on the disk). Where one has none (the first run into
// the folder), the unfinished files stay, marked. Says once, in a box and the log, which file
// could not be completed, why, and what the folder holds now. Both handlers must be closed.
void PutBackLastCompletePair(Desktop& desktop, FileSystem& files, RunLog& log,
                             const std::string& folder, const std::vector<OutputFile*>& outputs);
