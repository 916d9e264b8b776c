// One output file of the run and what happened to its earlier content.
#pragma once

#include <memory>
#include <string>

#include "app/DatabaseHandler.h"
#include "app/OutputFiles.h"
#include "db/FileFault.h"

// Its names and paths in the folder, its handler while the run has it open, and what the run has
// learnt of it so far.
struct OutputFile {
  OutputFile(const char* name, const char* backup_name, const char* backed_up_line,
             const char* open_failure_line, const std::string& folder)
      : name(name),
        backup_name(backup_name),
        backed_up_line(backed_up_line),
        open_failure_line(open_failure_line),
        path(OutputPath(folder, name)),
        backup_path(OutputPath(folder, backup_name)) {}

  const char* name;
  const char* backup_name;
  const char* backed_up_line;
  const char* open_failure_line;
  std::string path;
  std::string backup_path;
  bool backed_up = false;
  // The backup beside the output holds the output's last complete version: made by this run,
  // or kept from before because the output itself was left unfinished.
  bool complete_backup = false;
  // An existing file whose backup failed is left as it is: rebuilding it would lose its content.
  bool rebuild = true;
  // Another program held the file for longer than the wait, so it could not be written.
  bool in_use = false;
  // The run began to change the file: it carries the unfinished mark.
  bool changed = false;
  // Why the output could not be completed, where a statement on it failed because of the file or
  // its disk; such an output keeps its unfinished mark.
  FileFault fault = FileFault::kNone;
  std::unique_ptr<DatabaseHandler> handler;
  // The header value the unfinished mark replaced, put back when the output is complete.
  int earlier_mark = 0;
};
