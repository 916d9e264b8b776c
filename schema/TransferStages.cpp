// The four copy stages: which query fills which output table, with each stage's log lines.
#include "schema/TransferStages.h"

#include "schema/SourceSchema.h"

namespace {
const char kBeginLine[] = "Begin Transaction\n";
const char kBegin[] = "BEGIN TRANSACTION;";
const char kCommit[] = "COMMIT;";
}  // namespace

const TransferStage kTransferStages[4] = {
    {"AircraftData", "(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  ", "",
     kAircraftDataQuery, "Aircraft", true, nullptr, nullptr, kCommit, 0,
     "\nCreating AircraftData table\n", "Wrote %u lines\n", StageSummary::kRows,
     "End of AircraftData table\n"},
    {"Aircraft", " ", "", kAircraftQuery, "Aircraft", true, kBeginLine, kBegin, kCommit, 25,
     "\nCreating Aircraft table\n", "Wrote %u lines of %u items\n", StageSummary::kRowsAndLastIndex,
     "End of Aircraft table\n"},
    {"Flights", " ", "", kFlightsQuery, "Flights", true, kBeginLine, kBegin, kCommit, 50,
     "\nCreating Flights table\n", "Wrote %u lines\n", StageSummary::kRows,
     "End of Flights table\n"},
    // Sessions' Notes column gets the empty text.
    {"Sessions", " ", ",''", kSessionsQuery, "Sessions", true, kBeginLine, kBegin, kCommit, 75,
     "\nCreating Sessions table\n", "Wrote %u lines\n", StageSummary::kRows,
     "End of Sessions table\n"},
};

std::string InsertInto(const TransferStage& stage) {
  return std::string("INSERT INTO ") + stage.output_table + stage.column_list;
}
