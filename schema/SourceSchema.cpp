// What the converter reads from a flight log: its integrity check, tables and queries.
#include "schema/SourceSchema.h"

const char kIntegrityCheck[] = "PRAGMA quick_check;";

const SourceTable kSourceTables[3] = {
    {"Aircraft", "Aircraft: "},
    {"Flights", "Flights: "},
    {"Sessions", "Sessions: "},
};

const char kSourceTablesPresent[] =
    "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND lower(name) IN "
    "('aircraft', 'flights', 'sessions');";

// The texts differ in small ways (a capital S, a blank after a comma) that the log shows as they
// are, so they stay exactly so.
const char kAircraftDataQuery[] =
    "select ModeS,Registration,Manufacturer, ICAOTypeCode,Type from Aircraft";
const char kAircraftQuery[] =
    "Select AircraftID,FirstCreated,LastModified,ModeS,Country,Registration,Manufacturer,"
    "ICAOTypeCode,Type,Interested from Aircraft";
const char kFlightsQuery[] =
    "select FlightID,SessionID,AircraftID,StartTime,EndTime,Callsign,FirstIsOnGround,"
    "LastIsOnGround,FirstLat,LastLat,FirstLon,LastLon,FirstGroundSpeed,LastGroundSpeed,"
    "FirstAltitude,LastAltitude,FirstVerticalRate,LastVerticalRate,FirstTrack,LastTrack,"
    "FirstSquawk,LastSquawk,HadAlert,HadEmergency,HadSPI,UserNotes from Flights";
const char kSessionsQuery[] = "select SessionID,StartTime,EndTime from Sessions";
