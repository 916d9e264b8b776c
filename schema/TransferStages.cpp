// The four copy stages: which query fills which output table, with each stage's log lines.
#include "schema/TransferStages.h"

#include "schema/SourceSchema.h"

// Describes four table copies as fixed data, from which the INSERT statements, log lines and
// progress of each copy are made. The entries must stand in StageIndex order, since a plan names a
// stage by its index alone: kFlightsStage is 2 and must find Flights there. Where the column list
// is blank, the query must give its values in the output table's column order; Sessions reads
// three and adds the fixed '' as the fourth. InsertInto builds the part of a statement that is the
// same for every row of a stage.
const TransferStage kTransferStages[4] = {
    {
        .output_table = "AircraftData",
        .column_list = "(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  ",
        .extra_values = "",
        .source_query = kAircraftDataQuery,
        .source_table = "Aircraft",
        .progress_base = 0,
        .opening_line = "\nCreating AircraftData table\n",
        .summary_format = "Wrote %u lines\n",
        .summary = StageSummary::kRows,
        .closing_line = "End of AircraftData table\n",
    },
    {
        .output_table = "Aircraft",
        .column_list = " ",
        .extra_values = "",
        .source_query = kAircraftQuery,
        .source_table = "Aircraft",
        .progress_base = 25,
        .opening_line = "\nCreating Aircraft table\n",
        .summary_format = "Wrote %u lines of %u items\n",
        .summary = StageSummary::kRowsAndLastIndex,
        .closing_line = "End of Aircraft table\n",
    },
    {
        .output_table = "Flights",
        .column_list = " ",
        .extra_values = "",
        .source_query = kFlightsQuery,
        .source_table = "Flights",
        .progress_base = 50,
        .opening_line = "\nCreating Flights table\n",
        .summary_format = "Wrote %u lines\n",
        .summary = StageSummary::kRows,
        .closing_line = "End of Flights table\n",
    },
    {
        .output_table = "Sessions",
        .column_list = " ",
        .extra_values = ",''",  // Sessions' Notes column gets the empty text
        .source_query = kSessionsQuery,
        .source_table = "Sessions",
        .progress_base = 75,
        .opening_line = "\nCreating Sessions table\n",
        .summary_format = "Wrote %u lines\n",
        .summary = StageSummary::kRows,
        .closing_line = "End of Sessions table\n",
    },
};

std::string InsertInto(const TransferStage& stage) {
  // No blank is added here, so the column list must bring its own: Flights gives "INSERT INTO
  // Flights ", and without that blank VALUES would run into the table's name.
  return std::string("INSERT INTO ") + stage.output_table + stage.column_list;
}
