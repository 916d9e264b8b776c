// What a run's log and boxes say of the folder it found, each checked against what the folder
// held before and after the run: that it backed up an output, that it kept the backup of one left
// unfinished, that an output's table was not there or was there already, that previous files
// were backed up. The rest of the log is the same for every run of one flight log into one folder.
#pragma once

#include <string>
#include <vector>

#include "tests/reliability/FolderVerdict.h"

struct RestOfRun {
  std::string log;    // the run log without the lines on the folder
  std::string boxes;  // the boxes (AnsweringDesktop::BoxLine, one a line) without the backup box
};

// Checks each line of `log` and `boxes` that speaks of the folder against `before` and `after`,
// adding one text to `falsehoods` for each that is false (or an output the run found and neither
// backed up nor said why). Gives the rest.
RestOfRun CheckFolderClaims(const std::string& log, const std::string& boxes,
                            const FolderVerdict& before, const FolderVerdict& after,
                            std::vector<std::string>& falsehoods);
