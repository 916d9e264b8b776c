// The four copy stages: which query fills which output table, with each stage's log lines.
#pragma once

#include <cstddef>
#include <string>

// What the stage's summary line counts: the rows gone through, or also the last row's index.
enum class StageSummary { kRows, kRowsAndLastIndex };

// The fixed values that make one stage of the table transfer. A row's statement is
// "INSERT INTO <output_table><column_list>VALUES(<the row's quoted values><extra_values>);".
struct TransferStage {
  const char* output_table;
  // The column list and the spacing between the table's name and VALUES, as the statement has
  // them: a list for the aircraft data table, one blank for the tables filled in column order.
  const char* column_list;
  // Fixed values written after the row's own, with their leading comma (Sessions' Notes).
  const char* extra_values;
  const char* source_query;
  // The one source table the query reads.
  const char* source_table;
  // Whether the query reads each row of the table on its own, in the order of their row ids when
  // the table is scanned (a plain list of its columns: no limit, order or aggregate), so that
  // reading it range by range of row ids gives the same rows in the same order.
  bool reads_rows_on_their_own;
  // The statement that begins the stage's transaction, after its log line; null for the
  // aircraft data stage, which runs inside the transaction its preparation began (schema/
  // LorvexSchema). Every stage ends its transaction with `commit`.
  const char* begin_line;
  const char* begin;
  const char* commit;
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

// In the order the run applies them.
enum StageIndex : size_t { kAircraftDataStage, kAircraftStage, kFlightsStage, kSessionsStage };
extern const TransferStage kTransferStages[4];
