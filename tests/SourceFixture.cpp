// Flight logs for the tests.
#include "tests/SourceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/TestSupport.h"

// Supplies SQL scripts that build flight logs, from a small handwritten one to generated ones of a
// chosen size. The handwritten log carries awkward values: doubled quotes, a backslash, a line
// break, bytes that are not UTF-8, and missing fields. The generated logs start from the bare
// schema, add numbered flights, and then derive aircraft and sessions from those flights. The
// schema text is also parsed to make tables without column types, so its layout matters as well as
// its meaning.
const char kGoldenSourceSql[] =
    "CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime, "
    "LastModified datetime, ModeS varchar(6), Country varchar(24), Registration varchar(20), "
    "Manufacturer varchar(60), ICAOTypeCode varchar(10), Type varchar(40), Interested boolean, "
    "SerialNo varchar(30));"
    "INSERT INTO Aircraft VALUES(1, '2019-07-14 18:03:22', NULL, '400123', 'United Kingdom', "
    "'G-ABCD', 'Piper''s', 'PA28', 'Cherokee', 1, 'S1');"
    "INSERT INTO Aircraft VALUES(2, '2020-01-01 00:00:00', '2020-02-02 02:02:02', '4CA2D1', "
    "'Ireland', NULL, 'Boeing', 'B738', 'Boeing 737-8AS', 0, 'S2');"
    "INSERT INTO Aircraft VALUES(3, '2021-03-04 05:06:07', '2021-03-04 05:06:08', '''x', "
    "CAST(x'E9FF' AS TEXT), '''', 'back\\slash;semi', 'C172', 'line' || char(10) || 'break', 0, "
    "NULL);"
    "CREATE TABLE Flights (FlightID integer, SessionID integer, AircraftID integer, "
    "StartTime datetime, EndTime datetime, Callsign varchar(20), FirstIsOnGround boolean, "
    "LastIsOnGround boolean, FirstLat real, LastLat real, FirstLon real, LastLon real, "
    "FirstGroundSpeed real, LastGroundSpeed real, FirstAltitude integer, LastAltitude integer, "
    "FirstVerticalRate integer, LastVerticalRate integer, FirstTrack real, LastTrack real, "
    "FirstSquawk integer, LastSquawk integer, HadAlert boolean, HadEmergency boolean, "
    "HadSPI boolean, UserNotes varchar(500), NumPosMsgRec integer);"
    "INSERT INTO Flights VALUES(1, 1, 1, '2019-07-14 18:00:00', '2019-07-14 18:30:00', "
    "'BAW123ABCDEFGHIJKLMNOPQRSTUV', 0, 1, 51.47749999999999, 51.5, -0.4543, -0.46, 120.5, 0, "
    "3000, 0, 1200, -64, 270.25, 90, 7000, 7001, 0, 0, 0, 'note''s', 42);"
    "INSERT INTO Flights (FlightID, SessionID, AircraftID) VALUES(1.5, 1, 2);"
    "INSERT INTO Flights (FlightID) VALUES(3);"
    "CREATE TABLE Sessions (SessionID integer PRIMARY KEY, StartTime datetime, "
    "EndTime datetime, LocationID integer);"
    "INSERT INTO Sessions VALUES(1, '2019-07-14 17:00:00', '2019-07-14 23:00:00', 7);"
    "INSERT INTO Sessions VALUES(2, '2019-07-15 08:00:00', NULL, 7);"
    "CREATE TABLE Locations (LocationID integer PRIMARY KEY, Name varchar(20));"
    "INSERT INTO Locations VALUES(7, 'Home');";

// FlightLogTableWithoutTypes cuts this text up: keep one space after each column name, ", "
// between columns and nowhere else, and ");" only at the end of a table.
const char kFlightLogSchema[] =
    "CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime, "
    "LastModified datetime, ModeS varchar(6), Country varchar(24), Registration varchar(20), "
    "Manufacturer varchar(60), ICAOTypeCode varchar(10), Type varchar(40), Interested boolean);"
    "CREATE TABLE Sessions (SessionID integer PRIMARY KEY, StartTime datetime, EndTime datetime);"
    "CREATE TABLE Flights (FlightID integer, SessionID integer, AircraftID integer, "
    "StartTime datetime, EndTime datetime, Callsign varchar(20), FirstIsOnGround boolean, "
    "LastIsOnGround boolean, FirstLat real, LastLat real, FirstLon real, LastLon real, "
    "FirstGroundSpeed real, LastGroundSpeed real, FirstAltitude integer, LastAltitude integer, "
    "FirstVerticalRate integer, LastVerticalRate integer, FirstTrack real, LastTrack real, "
    "FirstSquawk integer, LastSquawk integer, HadAlert boolean, HadEmergency boolean, "
    "HadSPI boolean, UserNotes varchar(500));";

std::string FlightLogTableWithoutTypes(const std::string& table) {
  const std::string schema = kFlightLogSchema;
  const std::string create = "CREATE TABLE " + table + " (";
  // The search text includes " (", so a table is found by its whole name: "Flight" would not match
  // "Flights (".
  const size_t begin = schema.find(create);
  EXPECT_NE(begin, std::string::npos) << "no table " << table << " in the flight log";
  // EXPECT_NE only records the failure; without this return the scan would start from an invalid
  // position.
  if (begin == std::string::npos) return "";
  // The definitions, "<name> <type>", one after the other, end at ");".
  const size_t end = schema.find(");", begin);
  std::string columns;
  for (size_t at = begin + create.size(); at < end;) {
    // A name ends at its first space; all that follows up to the next comma is dropped, PRIMARY
    // KEY included. Sessions thus becomes "CREATE TABLE Sessions(SessionID, StartTime, EndTime);",
    // with no key to enforce unique ids.
    const size_t name_end = schema.find(' ', at);
    columns += (columns.empty() ? "" : ", ") + schema.substr(at, name_end - at);
    // For a table's last column the next ", " lies in a later table or is npos, so `end` wins and
    // the loop stops. Taking the minimum before adding 2 also keeps npos from wrapping round.
    at = std::min(schema.find(", ", name_end), end) + 2;
  }
  return "CREATE TABLE " + table + "(" + columns + ");";
}

std::string NumberedFlights(int first, int last, int note_digits) {
  // The remainders keep the references within sessions 1-20 and aircraft 1-300. Flight 25 gets
  // session 6, aircraft 26, callsign CS25, latitude 51.5025 and, at 80 digits, a note of 78 zeros
  // and "25". A number longer than `note_digits` is not cut.
  return Numbered(first, last,
                  "INSERT INTO Flights (FlightID, SessionID, AircraftID, Callsign, FirstLat, "
                  "UserNotes) SELECT i, 1 + i % 20, 1 + i % 300, 'CS' || i, 51.5 + i / 10000.0, "
                  "printf('%0" +
                      std::to_string(note_digits) + "d', i) FROM c;");
}

std::string GeneratedFlightLog(int flights) {
  // Flights must come first, since the aircraft and sessions are selected from them: flight 300
  // yields aircraft 300 with ModeS 00012C and registration G-300. With fewer than 300 flights,
  // some aircraft would be missing. The Sessions insert names no columns, so it depends on that
  // table having exactly three.
  return std::string(kFlightLogSchema) + NumberedFlights(1, flights) +
         "INSERT INTO Aircraft (AircraftID, ModeS, Registration) "
         "SELECT FlightID, printf('%06X', FlightID), 'G-' || FlightID FROM Flights "
         "WHERE FlightID <= 300;"
         "INSERT INTO Sessions SELECT FlightID, '2019-07-14', '2019-07-15' FROM Flights "
         "WHERE FlightID <= 20;";
}
