// What the converter reads from a flight log: its integrity check, tables and queries.
#pragma once

// Answers one row "ok" for a sound file, or one row per problem found.
extern const char kIntegrityCheck[];

// A source table whose column list the run logs, with the label of its listing line.
struct SourceTable {
  const char* name;
  const char* label;
};
extern const SourceTable kSourceTables[3];

// How many of the three are tables of the file itself (not views, nor another file's), as the
// engine matches their names: letters in either case.
extern const char kSourceTablesPresent[];

// The four queries whose rows the output stages copy, each read once by its stage.
extern const char kAircraftDataQuery[];  // ModeS, Registration, Manufacturer, ICAOTypeCode, Type
extern const char kAircraftQuery[];      // the 10 columns of Aircraft
extern const char kFlightsQuery[];       // the 26 columns of Flights
extern const char kSessionsQuery[];      // SessionID, StartTime, EndTime
