// The four copy stages: which query fills which output table, with each stage's log lines.
#pragma once

#include <cstddef>

// The fixed values that make one stage of the table transfer.
struct TransferStage {
  // Whether the stage begins its own transaction; the aircraft data stage runs inside the one
  // that the Lorvex preparation opened.
  bool opens_transaction;
  const char* opening_line;
  const char* source_query;
  // The one source table the query reads.
  const char* source_table;
  // A row's statement is prefix + quoted values + suffix.
  const char* statement_prefix;
  const char* statement_suffix;
  // The stage moves the progress gauge from this value through the next quarter.
  int progress_base;
  // The aircraft data stage also yields to the application on every row.
  bool yields_every_row;
  // printf-style: the rows gone through, and with two numbers also the last row's index.
  const char* summary_format;
  bool summary_names_last_index;
  const char* closing_line;
};

// In the order the run applies them.
enum StageIndex : size_t { kAircraftDataStage, kAircraftStage, kFlightsStage, kSessionsStage };
extern const TransferStage kTransferStages[4];
