// The sample log's tables and indexes, as the statements that make them.
#include "SampleSchema.h"

// Holds the SQL as three texts of several statements each, to be run to the last semicolon: tables
// first, then, once the rows are in, the indexes. Locations, DBInfo, DBHistory and SystemEvents
// are filled by position, so a column added or moved there must be matched in their inserts, while
// the Sessions insert names its columns. SQLite does not enforce the VARCHAR lengths, so a longer
// note is stored whole. An INTEGER PRIMARY KEY is the rowid itself, so the id written decides the
// row's place in table order.
const char* const kSchema = R"SQL(
CREATE TABLE DBHistory (
  DBHistoryID INTEGER PRIMARY KEY,
  TimeStamp DATETIME NOT NULL,
  Description VARCHAR(100) NOT NULL);
CREATE TABLE DBInfo (
  OriginalVersion INTEGER NOT NULL,
  CurrentVersion INTEGER NOT NULL);
CREATE TABLE Locations (
  LocationID INTEGER PRIMARY KEY,
  LocationName VARCHAR(20) NOT NULL,
  Latitude REAL NOT NULL,
  Longitude REAL NOT NULL,
  Altitude REAL NOT NULL);
CREATE TABLE Sessions (
  SessionID INTEGER PRIMARY KEY,
  LocationID INTEGER NOT NULL REFERENCES Locations(LocationID),
  StartTime DATETIME NOT NULL,
  EndTime DATETIME);
CREATE TABLE Aircraft (
  AircraftID INTEGER PRIMARY KEY,
  FirstCreated DATETIME NOT NULL,
  LastModified DATETIME,
  ModeS VARCHAR(6) NOT NULL,
  ModeSCountry VARCHAR(24),
  Country VARCHAR(24),
  Registration VARCHAR(20),
  Manufacturer VARCHAR(60),
  ICAOTypeCode VARCHAR(10),
  Type VARCHAR(40),
  SerialNo VARCHAR(30),
  YearBuilt VARCHAR(4),
  RegisteredOwners VARCHAR(100),
  OperatorFlagCode VARCHAR(20),
  PopularName VARCHAR(40),
  Interested BOOLEAN NOT NULL DEFAULT 0,
  UserTag VARCHAR(5),
  UserNotes VARCHAR(300));
CREATE TABLE Flights (
  FlightID INTEGER PRIMARY KEY,
  SessionID INTEGER NOT NULL REFERENCES Sessions(SessionID),
  AircraftID INTEGER NOT NULL REFERENCES Aircraft(AircraftID),
  StartTime DATETIME NOT NULL,
  EndTime DATETIME,
  Callsign VARCHAR(20),
  NumPosMsgRec INTEGER,
  NumADSBMsgRec INTEGER,
  NumModeSMsgRec INTEGER,
  NumIDMsgRec INTEGER,
  NumSurPosMsgRec INTEGER,
  NumAirPosMsgRec INTEGER,
  NumAirVelMsgRec INTEGER,
  FirstIsOnGround BOOLEAN NOT NULL DEFAULT 0,
  LastIsOnGround BOOLEAN NOT NULL DEFAULT 0,
  FirstLat REAL,
  LastLat REAL,
  FirstLon REAL,
  LastLon REAL,
  FirstGroundSpeed REAL,
  LastGroundSpeed REAL,
  FirstAltitude INTEGER,
  LastAltitude INTEGER,
  FirstVerticalRate INTEGER,
  LastVerticalRate INTEGER,
  FirstTrack REAL,
  LastTrack REAL,
  FirstSquawk INTEGER,
  LastSquawk INTEGER,
  HadAlert BOOLEAN NOT NULL DEFAULT 0,
  HadEmergency BOOLEAN NOT NULL DEFAULT 0,
  HadSPI BOOLEAN NOT NULL DEFAULT 0,
  UserNotes VARCHAR(300));
CREATE TABLE SystemEvents (
  SystemEventsID INTEGER PRIMARY KEY,
  TimeStamp DATETIME NOT NULL,
  App VARCHAR(15) NOT NULL,
  Msg VARCHAR(100) NOT NULL);
)SQL";

// Only the ModeS index is unique, and the table itself has no such rule, so two aircraft sharing a
// ModeS go in and the failure comes when this index is built. The others allow duplicates, and
// Registration may also be NULL.
const char* const kIndexes = R"SQL(
CREATE UNIQUE INDEX IX_Aircraft_ModeS ON Aircraft(ModeS);
CREATE INDEX IX_Aircraft_Registration ON Aircraft(Registration);
CREATE INDEX IX_Flights_AircraftID ON Flights(AircraftID);
CREATE INDEX IX_Flights_SessionID ON Flights(SessionID);
CREATE INDEX IX_Flights_StartTime ON Flights(StartTime);
CREATE INDEX IX_Sessions_StartTime ON Sessions(StartTime);
)SQL";

// The covering index holds every Flights column but the seven message counts; a query that needs
// one of those must go back to the table. Callsign leads it, so a scan gives NULL callsigns first,
// then the rest in callsign order, equal ones by FlightID.
const char* const kFlightsIndexes = R"SQL(
CREATE INDEX IX_Flights_Covering ON Flights(Callsign, FlightID, SessionID, AircraftID, StartTime,
  EndTime, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon, FirstGroundSpeed,
  LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate, LastVerticalRate, FirstTrack,
  LastTrack, FirstSquawk, LastSquawk, HadAlert, HadEmergency, HadSPI, UserNotes);
CREATE INDEX IX_Flights_AircraftID_StartTime ON Flights(AircraftID, StartTime);
)SQL";
