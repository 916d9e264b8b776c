// Flight logs for the tests: the bare tables the run reads, and a small log with extra columns,
// another table beside them, and values that test how texts, numbers and NULLs cross over.
#pragma once

#include <string>

// Aircraft 3 rows, Flights 3 rows (the second with a FlightID of 1.5, which no row id takes),
// Sessions 2 rows, and a Locations table the converter ignores.
extern const char kGoldenSourceSql[];

// The three source tables with exactly the columns the run reads, and no rows.
extern const char kFlightLogSchema[];

// One of those tables, "CREATE TABLE <table>(<its columns>);", with no column's type: each value
// keeps the storage class it is given, as a flight log of another shape may hold it.
std::string FlightLogTableWithoutTypes(const std::string& table);

// Flights `first` to `last` of plain, made-up values, numbered by FlightID, each with a note of
// `note_digits` digits, into those tables.
std::string NumberedFlights(int first, int last, int note_digits = 80);

// Those tables with 300 aircraft, 20 sessions and `flights` flights (at least 300) of plain,
// made-up values.
std::string GeneratedFlightLog(int flights);
