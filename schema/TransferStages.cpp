// The four copy stages: which query fills which output table, with each stage's log lines.
#include "schema/TransferStages.h"

#include "schema/SourceSchema.h"

const TransferStage kTransferStages[4] = {
    {false, "\nCreating AircraftData table\n", kAircraftDataQuery, "Aircraft",
     "INSERT INTO AircraftData(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  VALUES(", ");",
     0, true, "Wrote %u lines\n", false, "End of AircraftData table\n"},
    {true, "\nCreating Aircraft table\n", kAircraftQuery, "Aircraft",
     "INSERT INTO Aircraft VALUES(", ");", 25, false, "Wrote %u lines of %u items\n", true,
     "End of Aircraft table\n"},
    {true, "\nCreating Flights table\n", kFlightsQuery, "Flights", "INSERT INTO Flights VALUES(",
     ");", 50, false, "Wrote %u lines\n", false, "End of Flights table\n"},
    // Sessions.Notes gets the empty text from the suffix.
    {true, "\nCreating Sessions table\n", kSessionsQuery, "Sessions",
     "INSERT INTO Sessions VALUES(", ",'');", 75, false, "Wrote %u lines\n", false,
     "End of Sessions table\n"},
};
