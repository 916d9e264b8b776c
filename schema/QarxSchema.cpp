// The primary output database "Qarx.sqb": three data tables, their column descriptors and Config.
#include "schema/QarxSchema.h"

#include "schema/TransferStages.h"

namespace {
// The descriptor rows are fixed data for the display that reads the file; they do not follow the
// data tables one for one (Country sits at position 6, Flights has no Last Squawk or Had SPI row).
const PreparationStep kEmptying[] = {
    {PreparationStep::kLog, "Cleaning Qarx database\n"},
    {PreparationStep::kExecute, "delete from Aircraft;"},
    {PreparationStep::kExecute, "delete from AircraftColumns;"},
    {PreparationStep::kExecute, "delete from Config;"},
    {PreparationStep::kExecute, "delete from Flights;"},
    {PreparationStep::kExecute, "delete from FlightsColumns;"},
    {PreparationStep::kExecute, "delete from Sessions;"},
    {PreparationStep::kExecute, "delete from SessionsColumns;"},
};

// The emptying must come before these steps. On a file from an earlier run the tables exist
// already, and the INSERTs refill them: a descriptor row left over with ColumnID 5 would make the
// new row 5 break the primary key, while Config has no key and would gain a second row. Each
// CREATE stands ahead of the INSERTs into its table, as a new file needs. The column order of
// Aircraft, Flights and Sessions is fixed by the copy stages, which name no columns: the fourth
// value of the flights query, StartTime, lands in Start, and the last, UserNotes, in Notes.
const PreparationStep kBuilding[] = {
    {PreparationStep::kLog, "Creating Qarx database\n"},
    {PreparationStep::kExecute,
     "CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime, "
     "LastModified datetime, ModeS varchar(6), Country varchar(24), Registration "
     "varchar(20), Manufacturer varchar(60), ICAOTypeCode varchar(10), Type "
     "varchar(40), Interested boolean);"},
    {PreparationStep::kExecute,
     "CREATE TABLE AircraftColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position "
     "NUMERIC, Type NUMERIC);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(1,'Aircraft ID',1,1);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(2,'First Created',2,2);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(3,'Last Modified',3,2);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(4,'Mode-S',4,4);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(5,'Country',6,0);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(6,'Registration',7,0);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(7,'Manufacturer',8,0);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(8,'ICAO Type Code',9,0);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(9,'Type',10,0);"},
    {PreparationStep::kExecute, "INSERT INTO AircraftColumns VALUES(10,'Interested',11,5);"},
    {PreparationStep::kExecute, "CREATE TABLE Config (VersionNo NUMERIC);"},
    {PreparationStep::kExecute, "INSERT INTO Config VALUES(2);"},
    {PreparationStep::kExecute,
     "CREATE TABLE Flights (FlightId integer PRIMARY KEY, SessionId integer, "
     "AircraftId integer, Start datetime, End datetime, Callsign varchar(20), "
     "FirstIsOnGround boolean, LastIsOnGround boolean, FirstLat real, LastLat real, "
     "FirstLon real, LastLon real, FirstGroundSpeed real, LastGroundSpeed real, "
     "FirstAltitude integer, LastAltitude integer, FirstVerticalRate integer, "
     "LastVerticalRate integer, FirstTrack real, LastTrack real, FirstSquawk integer, "
     "LastSquawk integer, HadAlert boolean, HadEmergency boolean, HadSPI boolean, "
     "Notes varchar(500));"},
    {PreparationStep::kExecute,
     "CREATE TABLE FlightsColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position "
     "NUMERIC, Type NUMERIC);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(1,'Flight ID',1,1);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(2,'Session ID',2,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(3,'Aircraft ID',3,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(4,'Start Time',4,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(5,'End Time',5,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(6,'Callsign',6,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(7,'First on Ground',7,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(8,'Last on Ground',8,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(9,'First Latitude',9,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(10,'Last Latitude',10,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(11,'First Longitude',11,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(12,'Last Longitude',12,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(13,'First Ground Speed',13,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(14,'Last Ground Speed',14,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(15,'First Altitude',15,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(16,'Last Altitude',16,0);"},
    {PreparationStep::kExecute,
     "INSERT INTO FlightsColumns VALUES(17,'First Vertical Rate',17,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(18,'Last Vertical Rate',18,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(19,'First Track',19,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(20,'Last Track',20,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(21,'First Squawk',21,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(22,'Had Alert',22,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(23,'Had Emergency',23,0);"},
    {PreparationStep::kExecute, "INSERT INTO FlightsColumns VALUES(24,'Notes',24,0);"},
    {PreparationStep::kExecute,
     "CREATE TABLE Sessions (SessionId INTEGER PRIMARY KEY, StartTime datetime, "
     "EndTime datetime, Notes TEXT);"},
    {PreparationStep::kExecute,
     "CREATE TABLE SessionsColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position "
     "NUMERIC, Type NUMERIC);"},
    {PreparationStep::kExecute, "INSERT INTO SessionsColumns VALUES(1,'SessionID',1,1);"},
    {PreparationStep::kExecute, "INSERT INTO SessionsColumns VALUES(2,'StartTime',2,1);"},
    {PreparationStep::kExecute, "INSERT INTO SessionsColumns VALUES(3,'EndTime',3,1);"},
    {PreparationStep::kExecute, "INSERT INTO SessionsColumns VALUES(4,'Notes',4,1);"},
};
}  // namespace

// The count comes from the array, so a step can be added or taken out without touching this line.
// Log lines count as steps too: 1 log line, 7 CREATEs and 39 INSERTs make 47. The sequence holds
// only a pointer to the array, which lasts for the whole program. A const at this level is private
// to its file unless declared extern before, so the header's declaration, included above, is what
// lets other files link to it. The plan below reaches the same sequence through its first
// transaction.
const PreparationSequence kQarxBuilding = {kBuilding, sizeof kBuilding / sizeof kBuilding[0]};

namespace {
// The tables are built and committed before the first stage; each stage commits on its own.
const PlannedTransaction kTransactions[] = {
    {&kQarxBuilding, false, 0},
    {nullptr, true, kAircraftStage},
    {nullptr, true, kFlightsStage},
    {nullptr, true, kSessionsStage},
};
}  // namespace

// The emptying is kept apart from the transactions because its deletes are committed one by one: a
// run that stops after them leaves the old rows gone. The first of the 4 transactions must stay
// first, since the stages insert into the tables it creates. It has no stage, and its 0 is only a
// filler: 0 is also the index of the aircraft data stage, so has_stage must be tested before stage
// is used. The other three have a null building, to be tested likewise. With a commit for each, a
// stop during Flights keeps the Aircraft rows already committed.
const OutputPlan kQarxPlan = {
    .emptying = {kEmptying, sizeof kEmptying / sizeof kEmptying[0]},
    .transactions = kTransactions,
    .transaction_count = sizeof kTransactions / sizeof kTransactions[0],
};
