// What the display's folder holds, judged as a run judges it: each output and each backup is
// absent, not a database, damaged, marked unfinished, or looks complete; with what it holds.
#pragma once

#include <string>
#include <vector>

struct FileVerdict {
  enum Kind {
    kAbsent,
    kUnreadable,    // not a database the engine can read
    kDamaged,       // a database whose quick check finds damage
    kUnfinished,    // carries the unfinished mark in its header
    kEmpty,         // a database without a single table, and without the mark
    kLooksComplete  // anything else: a run takes it for a complete file
  };
  Kind kind = kAbsent;
  // For a readable file: its header's user_version, its schema and every row of every table, as
  // "<storage class>:<text>" values. AircraftData's ID is left out: it goes on counting across
  // runs into the same file, so that a rebuilt file differs there from one made afresh.
  std::vector<std::string> content;
  std::string detail;  // the engine's words where unreadable or damaged
};

// One word for the kind, for the test's messages.
const char* NameOf(FileVerdict::Kind kind);

// The outputs and their backups, in this order: Qarx.sqb, Lorvex.sqb, Qarx_Backup.sqb,
// Lorvex_Backup.sqb.
constexpr int kJudgedFiles = 4;
extern const char* const kJudgedNames[kJudgedFiles];

struct FolderVerdict {
  FileVerdict files[kJudgedFiles];
};

// Judges the files of `folder` on a copy made in `scratch` (emptied first), so that the engine
// rolls back a journal left beside a file there, as the next run's engine would, without
// changing the folder.
FolderVerdict JudgeFolder(const std::string& folder, const std::string& scratch);
