// The four copy stages: which query fills which output table, with each stage's log lines.
#pragma once

#include <cstddef>
#include <string>

// What the stage's summary line counts: the rows gone through, or also the last row's index.
enum class StageSummary { kRows, kRowsAndLastIndex };

// The fixed values that make one stage of the table transfer. A row's statement is
// "INSERT INTO <output_table><column_list>VALUES(<the row's quoted values><extra_values>);".
// Every stage's query reads each row of its one source table on its own, a plain list of its
// columns (no limit, order or aggregate), so that reading the table range by range of row ids
// gives the same rows in the same order. Each output's plan (OutputPlan) says in which write
// transaction a stage runs.
struct TransferStage {
  const char* output_table;
  // The column list and the spacing between the table's name and VALUES, as the statement has
  // them: a list for the aircraft data table, one blank for the tables filled in column order.
  const char* column_list;
  // Fixed values written after the row's own, with their leading comma (Sessions' Notes).
  const char* extra_values;
  const char* source_query;
  const char* source_table;
  // The stage moves the progress gauge from this value through the next quarter.
  int progress_base;
  const char* opening_line;
  // printf-style: the rows gone through, and with kRowsAndLastIndex also the last row's index.
  const char* summary_format;
  StageSummary summary;
  const char* closing_line;
};

// The statement's text up to its values: "INSERT INTO <table><column list>".
std::string InsertInto(const TransferStage& stage);

// In the order the run applies them: Lorvex.sqb's one stage, then Qarx.sqb's three.
enum StageIndex : size_t { kAircraftDataStage, kAircraftStage, kFlightsStage, kSessionsStage };
extern const TransferStage kTransferStages[4];
