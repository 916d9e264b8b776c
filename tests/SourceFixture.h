// A small flight log for the tests: the three tables with extra columns, another table beside
// them, and values that test how texts, numbers and NULLs cross over.
#pragma once

// Aircraft 3 rows, Flights 3 rows (the second with a FlightID of 1.5, which no row id takes),
// Sessions 2 rows, and a Locations table the converter ignores.
extern const char kGoldenSourceSql[];
