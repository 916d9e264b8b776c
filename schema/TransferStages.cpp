// The four copy stages: which query fills which output table, with each stage's log lines.
#include "schema/TransferStages.h"

#include "schema/SourceSchema.h"

const TransferStage kTransferStages[4] = {
    {"AircraftData", "(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  ", "",
     kAircraftDataQuery, "Aircraft", true, StageTransaction::kThePreparations, 0,
     "\nCreating AircraftData table\n", "Wrote %u lines\n", StageSummary::kRows,
     "End of AircraftData table\n"},
    {"Aircraft", " ", "", kAircraftQuery, "Aircraft", true, StageTransaction::kItsOwn, 25,
     "\nCreating Aircraft table\n", "Wrote %u lines of %u items\n", StageSummary::kRowsAndLastIndex,
     "End of Aircraft table\n"},
    {"Flights", " ", "", kFlightsQuery, "Flights", true, StageTransaction::kItsOwn, 50,
     "\nCreating Flights table\n", "Wrote %u lines\n", StageSummary::kRows,
     "End of Flights table\n"},
    // Sessions' Notes column gets the empty text.
    {"Sessions", " ", ",''", kSessionsQuery, "Sessions", true, StageTransaction::kItsOwn, 75,
     "\nCreating Sessions table\n", "Wrote %u lines\n", StageSummary::kRows,
     "End of Sessions table\n"},
};

std::string InsertInto(const TransferStage& stage) {
  return std::string("INSERT INTO ") + stage.output_table + stage.column_list;
}
