// The guided run through the desktop seam: every path from the welcome box to the end line, with
// the exact dialogs, log bytes and output files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/ImportRun.h"
#include "db/OutputMark.h"
#include "platform/RunLog.h"
#include "schema/SourceSchema.h"
#include "tests/FaultyFileSystem.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Call lines have the form the scripted desktop records: the kind of dialog, its quoted title, its
// quoted text, then the buttons. They are compared byte for byte, so the tab, the blank lines and
// the spelling here are part of the expectation.
const char kWelcomeBox[] =
    "Message \"Database Converter\" \"\tOrvanta Zendrik - V1.1.1 Beta\n\nYou are about to create a "
    "*NEW* set of Database files (Qarx.sqb and Lorveb.sqb) that are compatable with the Tessaline "
    "Orvanta 3D from a Tolvane Database.\n\nThis will backup any existing databases in the given "
    "folder.\n\n Please press ok to select a file or cancel to exit.\n\" OK|CANCEL";
// The filter is one string of description and pattern pairs split by "|", so "Sqlite files
// (*.sqb)|*.sqb" is the first pair and "All files (*.*)|*.*" the second.
const char kFileDialog[] =
    "FileSelector \"Choose a Database file to open\" \"Sqlite files (*.sqb)|*.sqb|All files "
    "(*.*)|*.*\"";
const char kFolderDialog[] =
    "DirSelector \"Select the folder where your files will be created\nThis should be your "
    "Orvanta directory to overwrite the existing\nand use straight away.\" \"C:/Tessaline/Orvanta "
    "3D\"";
// Opened after the folder is chosen. The four stages share its gauge in quarters and begin at 0,
// 25, 50 and 75.
const char kRunProgress[] =
    "Progress \"Creating database\" \"Currently modifying records and inserting them into new "
    "database\" 100";
// Shown once a run, however many of the two outputs were copied: BackupTest expects the same
// single box for one output and for both.
const char kBackupBox[] =
    "Message \"Message\" \"Previous files found, backed up and renamed with _Backup.sql added to "
    "the end of the filename.\" OK|CENTRE";
// The progress closes before the busy cursor ends here, while the run's own progress closes after
// it. The order is compared, so the two sequences can't share a helper that closes them alike.
const Lines kValidation = {"Progress \"Validating\" \"Validating file\" 100", "BeginBusyCursor",
                           "CloseProgress \"Validating\"", "EndBusyCursor"};

// Appears in the log only when the statement fails on an output that already has the table.
// AUTOINCREMENT is why a second run's ids go on from the first's (4 after 3) although the rows
// were deleted, and why the file also holds sqlite_sequence.
const char kLorvexCreate[] =
    "CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, Registration TEXT, "
    "Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);";
// In the order in which the run clears and creates them. Entry i here must name the table that
// kQarxCreates[i] creates, since QarxPreparationLog() pairs the two arrays by index.
const char* const kQarxTables[] = {"Aircraft",       "AircraftColumns", "Config",         "Flights",
                                   "FlightsColumns", "Sessions",        "SessionsColumns"};
// The statements must match the log to the letter. SQLite does not enforce the varchar lengths, so
// the golden callsign of 28 characters stays whole in a varchar(20) column. An "integer PRIMARY
// KEY" is the row id itself and takes integers only, which is what makes the insert in
// FailedFlightInsert() fail.
const char* const kQarxCreates[] = {
    "CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime, LastModified "
    "datetime, ModeS varchar(6), Country varchar(24), Registration varchar(20), Manufacturer "
    "varchar(60), ICAOTypeCode varchar(10), Type varchar(40), Interested boolean);",
    "CREATE TABLE AircraftColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position NUMERIC, "
    "Type NUMERIC);",
    "CREATE TABLE Config (VersionNo NUMERIC);",
    "CREATE TABLE Flights (FlightId integer PRIMARY KEY, SessionId integer, AircraftId integer, "
    "Start datetime, End datetime, Callsign varchar(20), FirstIsOnGround boolean, LastIsOnGround "
    "boolean, FirstLat real, LastLat real, FirstLon real, LastLon real, FirstGroundSpeed real, "
    "LastGroundSpeed real, FirstAltitude integer, LastAltitude integer, FirstVerticalRate integer, "
    "LastVerticalRate integer, FirstTrack real, LastTrack real, FirstSquawk integer, LastSquawk "
    "integer, HadAlert boolean, HadEmergency boolean, HadSPI boolean, Notes varchar(500));",
    "CREATE TABLE FlightsColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position NUMERIC, "
    "Type NUMERIC);",
    "CREATE TABLE Sessions (SessionId INTEGER PRIMARY KEY, StartTime datetime, EndTime datetime, "
    "Notes TEXT);",
    "CREATE TABLE SessionsColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position NUMERIC, "
    "Type NUMERIC);"};

// A failed statement leaves two lines in the log: the statement as it was sent, then SQLite's own
// message. Statements that succeed leave neither, so an expected log lists failures only.
std::string FailedPair(const std::string& statement, const std::string& message) {
  return "From: " + statement + "\nSQL Warning: " + message + "\n";
}

// The preparation lines of both outputs, for a new folder or for one from an earlier run.
std::string LorvexPreparationLog(bool existing) {
  // One failed pair appears in either case: in a new folder the delete finds no table, in a used
  // one the create finds the table already there. No commit line follows, because the transaction
  // begun here stays open through the AircraftData stage and is committed at its end.
  return std::string("\nClean Lorvex table\n") +
         (existing ? "" : FailedPair("delete from AircraftData;", "no such table: AircraftData")) +
         "Begin Transaction\nCreate Lorvex table\n" +
         (existing ? FailedPair(kLorvexCreate, "table AircraftData already exists") : "");
}

// Mirrors the other output: seven failed deletes for a new file, or seven failed creates for one
// from an earlier run, never both.
std::string QarxPreparationLog(bool existing) {
  std::string log = "Cleaning Qarx database\n";
  if (!existing) {
    for (const char* table : kQarxTables) {
      log += FailedPair(std::string("delete from ") + table + ";",
                        std::string("no such table: ") + table);
    }
  }
  // The deletes come before this line, so they run outside the transaction that the creates run
  // in.
  log += "Begin Transaction\nCreating Qarx database\n";
  if (existing) {
    // 7 is the length of both arrays; a table added to them needs this bound raised too, or its
    // failed create is missing from the expected log.
    for (size_t i = 0; i < 7; ++i) {
      log +=
          FailedPair(kQarxCreates[i], std::string("table ") + kQarxTables[i] + " already exists");
    }
  }
  // This preparation commits by itself, so the aircraft, flights and sessions stages each begin a
  // transaction of their own.
  return log + "Commited data\n";
}

// The one golden flight that the output refuses: '1.5' cannot be made an integer, so it can't be a
// row id, and SQLite answers "datatype mismatch".
std::string FailedFlightInsert() {
  std::string statement = "INSERT INTO Flights VALUES('1.5','1','2'";
  // Three values stand above and 23 empty ones are added, which gives the 26 columns of the
  // Flights table.
  for (int i = 0; i < 23; ++i) statement += ",''";
  return FailedPair(statement + ");", "datatype mismatch");
}

// The source's own column names, not the output's: SerialNo, NumPosMsgRec and LocationID are
// listed here but reach no output table. Each table's list keeps the separator after its last
// name, hence the comma and blank before the line end.
const char kColumnListing[] =
    "\nDisplaying the input table headers\n"
    "PRAGMA table_info(\"Aircraft\");Aircraft: AircraftID, FirstCreated, LastModified, ModeS, "
    "Country, Registration, Manufacturer, ICAOTypeCode, Type, Interested, SerialNo, \n"
    "PRAGMA table_info(\"Flights\");Flights: FlightID, SessionID, AircraftID, StartTime, EndTime, "
    "Callsign, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon, "
    "FirstGroundSpeed, LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate, "
    "LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, LastSquawk, HadAlert, HadEmergency, "
    "HadSPI, UserNotes, NumPosMsgRec, \n"
    "PRAGMA table_info(\"Sessions\");Sessions: SessionID, StartTime, EndTime, LocationID, \n";

// The log of both preparations and the four stages on the golden source, after the column
// listing.
std::string GoldenStagesLog(bool existing) {
  // The flag changes only the two preparation parts; the stages log the same lines on a first and
  // on a later run. The flights stage reports 3 lines written although one insert failed, so the
  // count covers rows tried, while FlightRows() holds the two that were stored.
  return LorvexPreparationLog(existing) +
         "\nCreating AircraftData table\nGot 3 lines\nWrote 3 lines\nEnd of AircraftData table\n"
         "Commited data\n" +
         QarxPreparationLog(existing) +
         "Begin Transaction\n\nCreating Aircraft table\nGot 3 lines\nWrote 3 lines of 2 items\n"
         "End of Aircraft table\nCommited data\n"
         "Begin Transaction\n\nCreating Flights table\nGot 3 lines\n" +
         FailedFlightInsert() +
         "Wrote 3 lines\nEnd of Flights table\nCommited data\n"
         "Begin Transaction\n\nCreating Sessions table\nGot 2 lines\nWrote 2 lines\n"
         "End of Sessions table\nCommited data\n";
}

// The progress of the four stages on the golden source.
const Lines kGoldenStageCalls = {"Update 0",  "Update 8",  "Update 16",  // aircraft data
                                 "Update 25", "Update 33", "Update 41",  // aircraft
                                 "Update 50", "Update 58", "Update 66",  // flights
                                 "Update 75", "Update 87"};              // sessions

// A row is dumped as type:value fields joined by "|". The third aircraft carries a quote, a
// backslash, a semicolon and a line break, so a value that is not escaped properly on its way into
// an SQL statement shows up here. The ids hold only for an AircraftData table that is filled for
// the first time.
const Lines kAircraftDataRows = {
    "integer:1|text:400123|text:G-ABCD|text:Piper's|text:PA28|text:Cherokee",
    "integer:2|text:4CA2D1|text:|text:Boeing|text:B738|text:Boeing 737-8AS",
    "integer:3|text:'x|text:'|text:back\\slash;semi|text:C172|text:line\nbreak"};

// The country of the third aircraft is two bytes that are not valid UTF-8. They must arrive
// unchanged, which rules out converting the text to another encoding and back on the way through.
const Lines kAircraftRows = {
    "integer:1|text:2019-07-14 18:03:22|text:|text:400123|text:United Kingdom|text:G-ABCD|"
    "text:Piper's|text:PA28|text:Cherokee|integer:1",
    "integer:2|text:2020-01-01 00:00:00|text:2020-02-02 02:02:02|text:4CA2D1|text:Ireland|text:|"
    "text:Boeing|text:B738|text:Boeing 737-8AS|integer:0",
    "integer:3|text:2021-03-04 05:06:07|text:2021-03-04 05:06:08|text:'x|text:\xE9\xFF|text:'|"
    "text:back\\slash;semi|text:C172|text:line\nbreak|integer:0"};

// Two rows for three source flights; the missing one is the insert in FailedFlightInsert().
Lines FlightRows() {
  std::string empty_row = "integer:3";
  // The id and 25 empty fields make the 26 columns. They stay text even in integer and real
  // columns, because SQLite's column affinity converts only text that looks like a number, and an
  // empty string does not.
  for (int i = 0; i < 25; ++i) empty_row += "|text:";
  // The run inserts quoted values, and the column's affinity decides what is stored: a number
  // comes back as integer:3000 from an integer column and as real:90.0 from a real one. A change
  // to a column type in the create statement therefore shows up as a changed prefix here.
  return {
      "integer:1|integer:1|integer:1|text:2019-07-14 18:00:00|text:2019-07-14 18:30:00|"
      "text:BAW123ABCDEFGHIJKLMNOPQRSTUV|integer:0|integer:1|real:51.4775|real:51.5|"
      "real:-0.4543|real:-0.46|real:120.5|real:0.0|integer:3000|integer:0|integer:1200|"
      "integer:-64|real:270.25|real:90.0|integer:7000|integer:7001|integer:0|integer:0|"
      "integer:0|text:note's",
      empty_row};
}

// The source has no notes column for sessions, so the last field is empty text in both rows. The
// second session has no end time, which is likewise stored as empty text and not as null.
const Lines kSessionRows = {"integer:1|text:2019-07-14 17:00:00|text:2019-07-14 23:00:00|text:",
                            "integer:2|text:2019-07-15 08:00:00|text:|text:"};

// From the fifth row on the position is one more than the id, because position 5 is not used: id 5
// has position 6 and id 10 has position 11. The rows are therefore written out in full and not
// generated from a name list, as the flight columns are.
const Lines kAircraftColumnRows = {"integer:1|text:Aircraft ID|integer:1|integer:1",
                                   "integer:2|text:First Created|integer:2|integer:2",
                                   "integer:3|text:Last Modified|integer:3|integer:2",
                                   "integer:4|text:Mode-S|integer:4|integer:4",
                                   "integer:5|text:Country|integer:6|integer:0",
                                   "integer:6|text:Registration|integer:7|integer:0",
                                   "integer:7|text:Manufacturer|integer:8|integer:0",
                                   "integer:8|text:ICAO Type Code|integer:9|integer:0",
                                   "integer:9|text:Type|integer:10|integer:0",
                                   "integer:10|text:Interested|integer:11|integer:5"};

// There are 24 names for the 26 columns of Flights: the last squawk and the SPI flag have no
// entry. Positions still run from 1 to 24 without a gap, so "Had Alert" is 22 here although it is
// the 23rd column of the table.
const Lines kFlightColumnNames = {"Flight ID",
                                  "Session ID",
                                  "Aircraft ID",
                                  "Start Time",
                                  "End Time",
                                  "Callsign",
                                  "First on Ground",
                                  "Last on Ground",
                                  "First Latitude",
                                  "Last Latitude",
                                  "First Longitude",
                                  "Last Longitude",
                                  "First Ground Speed",
                                  "Last Ground Speed",
                                  "First Altitude",
                                  "Last Altitude",
                                  "First Vertical Rate",
                                  "Last Vertical Rate",
                                  "First Track",
                                  "Last Track",
                                  "First Squawk",
                                  "Had Alert",
                                  "Had Emergency",
                                  "Notes"};

// These names are the table's column names without blanks, unlike the spaced titles used for
// aircraft and flights, and all four rows end in the same value.
const Lines kSessionColumnRows = {
    "integer:1|text:SessionID|integer:1|integer:1", "integer:2|text:StartTime|integer:2|integer:1",
    "integer:3|text:EndTime|integer:3|integer:1", "integer:4|text:Notes|integer:4|integer:1"};

// A test queues the dialogs' answers, calls Run(), then judges the run by three things: the log
// text, the calls the desktop recorded and the files left in the folder. The members are protected
// and not const because some tests replace the paths before they build the source.
class ImportRunTest : public ::testing::Test {
 protected:
  // Only the output folder is made; the source is not, so a test without one can check that no
  // file appears under the chosen name.
  ImportRunTest() { std::filesystem::create_directory(folder_); }

  // Writes to the path source_ holds at the time of the call, so a test that changes source_ must
  // do so first.
  void MakeGoldenSource() { RunSql(source_, kGoldenSourceSql); }
  // Answers OK, the source and the folder.
  void AnswerAll() {
    // Queued in the order in which the run asks. One call serves one run; a test that runs twice
    // calls this again before the second run.
    desktop_.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder(folder_);
  }
  void Run() { RunImport(desktop_, files_); }
  std::string Out(const char* name) const { return folder_ + "/" + name; }

  // Valid only for a run answered by AnswerAll(), as both paths appear in it. A test that answers
  // another folder must build its expected lines itself.
  std::string StartOfFullRunLog() const {
    return "Starting Program\nAgree'd to dialog 1\nFile Given OK: " + source_ +
           "\nConnected to InFile\nValid db = true\nValid db ok\nFile Outpath OK: " + folder_ +
           "\n";
  }

  // Compares whole tables, so rows left over from earlier fail it as well as missing ones. The
  // AircraftData ids are expected to be 1 to 3, which holds only when that table is first filled;
  // a test of a second run on the same folder must check the tables one by one.
  void ExpectGoldenOutputs() {
    EXPECT_EQ(Dump(Out("Lorvex.sqb"), "select * from AircraftData order by ID"), kAircraftDataRows);
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Aircraft"), kAircraftRows);
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Flights"), FlightRows());
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Sessions"), kSessionRows);
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from AircraftColumns"), kAircraftColumnRows);
    Lines flight_columns;
    for (size_t i = 0; i < kFlightColumnNames.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      // For i = 1 this gives "integer:2|text:Session ID|integer:2|integer:0". Only the first row,
      // the flight's id, ends in 1.
      flight_columns.push_back("integer:" + n + "|text:" + kFlightColumnNames[i] + "|integer:" + n +
                               "|integer:" + (i == 0 ? "1" : "0"));
    }
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from FlightsColumns"), flight_columns);
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from SessionsColumns"), kSessionColumnRows);
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Config"), Lines{"integer:2"});
  }

  // Must stay above source_ and folder_: members are initialised in the order they are declared,
  // and both paths are built from it.
  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  // Hands the run its file operations, records them, and fails the renames a test names with
  // FailRenamesTo().
  FaultyFileSystem files_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
};

// The runs that end before the folder is written to: a dialog cancelled, or a source that cannot
// be used. The source and the folder stay as they were.
struct EarlyExitCase {
  // Becomes the last part of the test's name, so it must be unique and made of characters allowed
  // in an identifier.
  const char* name;
  // What stands at the source path before the run. With kNone nothing is written there, and the
  // test checks instead that the run made no file.
  enum Source { kNone, kNotADatabase, kGolden, kEmptyFile, kNoFlightLogTables } source;
  MessageAnswer welcome;
  // The dialogs' answers; nullptr: that dialog must not be shown. A file answer other than "" is
  // a name in the working folder, "{file}" in the log below; a folder answer "{folder}" is the
  // test's empty output folder.
  const char* file;
  const char* folder;
  // The paths are placeholders because the cases are built before a fixture, and with it the
  // working folder, exists. The test fills in the first of each kind only, so a log may name each
  // path once.
  std::string log;
  Lines calls;
};
// GoogleTest finds this by argument lookup and prints the case's name on a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const EarlyExitCase& c, std::ostream* out) { *out << c.name; }

// A std::string and not a char array, so that the cases can append to it with "+". It must be
// defined above kEarlyExitCases: objects in one source file are initialised from top to bottom,
// and the table reads this one while it is built.
const std::string kAgreed = "Starting Program\nAgree'd to dialog 1\n";

const char kNoFlightLog[] =
    "The chosen file holds none of a flight log's tables (Aircraft, Flights and Sessions), so "
    "nothing was changed. Please choose the logging program's own database file and run again.";
const std::string kNoFlightLogBox =
    std::string("Message \"Message\" \"") + kNoFlightLog + "\" OK|CENTRE";
// The refusal comes late: an empty or foreign database passes the validity check and the folder is
// asked for before the tables are looked at. That is why these lines include the folder.
const std::string kNoFlightLogLines =
    std::string("Connected to InFile\nValid db = true\nValid db ok\nFile Outpath OK: {folder}\n") +
    kNoFlightLog + "\nDeleting input handler\n";

// A file answer of "flight log.sqb" is the same path as the fixture's source_, so those cases open
// what the test wrote there. Each call list ends with the last dialog the run reaches, which also
// shows that nothing was asked after it.
const EarlyExitCase kEarlyExitCases[] = {
    {"CancelOnTheWelcomeBoxEndsWithTheEndLineOnly",
     EarlyExitCase::kNone,
     MessageAnswer::kCancel,
     nullptr,
     nullptr,
     std::string("Starting Program\n") + kEndLines,
     {kWelcomeBox}},
    {"CancelOnTheFileDialogEndsQuietly",
     EarlyExitCase::kNone,
     MessageAnswer::kOk,
     "",
     nullptr,
     kAgreed + kEndLines,
     {kWelcomeBox, kFileDialog}},
    {"SourceThatCannotBeOpenedShowsTwoBoxes",
     EarlyExitCase::kNone,
     MessageAnswer::kOk,
     "gone/log.sqb",
     nullptr,
     kAgreed + "File Given OK: {file}\nNo file chosen.\n" + kEndLines,
     {kWelcomeBox, kFileDialog, "Message \"Message\" \"Cannot Open Database\" OK|CENTRE",
      "Message \"Message\" \"No file chosen\" OK|CENTRE"}},
    // A name typed with a mistake in it: no file of that name is made.
    {"NameThatDoesNotExistIsNotCreated",
     EarlyExitCase::kNone,
     MessageAnswer::kOk,
     "flight lgo.sqb",
     nullptr,
     kAgreed + "File Given OK: {file}\nNo file chosen.\n" + kEndLines,
     {kWelcomeBox, kFileDialog, "Message \"Message\" \"Cannot Open Database\" OK|CENTRE",
      "Message \"Message\" \"No file chosen\" OK|CENTRE"}},
    {"EmptyFileIsNoFlightLog", EarlyExitCase::kEmptyFile, MessageAnswer::kOk, "flight log.sqb",
     "{folder}", kAgreed + "File Given OK: {file}\n" + kNoFlightLogLines + kEndLines,
     Joined({{kWelcomeBox, kFileDialog}, kValidation, {kFolderDialog, kNoFlightLogBox}})},
    {"AnotherProgramsDatabaseIsNoFlightLog", EarlyExitCase::kNoFlightLogTables, MessageAnswer::kOk,
     "flight log.sqb", "{folder}",
     kAgreed + "File Given OK: {file}\n" + kNoFlightLogLines + kEndLines,
     Joined({{kWelcomeBox, kFileDialog}, kValidation, {kFolderDialog, kNoFlightLogBox}})},
    {"FileThatIsNotADatabaseIsNotValidAndNothingIsWritten", EarlyExitCase::kNotADatabase,
     MessageAnswer::kOk, "flight log.sqb", nullptr,
     kAgreed +
         "File Given OK: {file}\nConnected to InFile\nTable problem: PRAGMA quick_check;\n"
         "The database is not valid.\n" +
         kEndLines,
     Joined({{kWelcomeBox, kFileDialog},
             kValidation,
             {"Message \"Message\" \"The database is not valid.\" OK|CENTRE"}})},
    {"CancelOnTheFolderDialogDeletesTheInputHandlerAndTouchesNoFolder", EarlyExitCase::kGolden,
     MessageAnswer::kOk, "flight log.sqb", "",
     kAgreed +
         "File Given OK: {file}\nConnected to InFile\nValid db = true\nValid db ok\n"
         "Deleting input handler\n" +
         kEndLines,
     Joined({{kWelcomeBox, kFileDialog}, kValidation, {kFolderDialog}})},
};

class EarlyExitTest : public ImportRunTest, public ::testing::WithParamInterface<EarlyExitCase> {};

TEST_P(EarlyExitTest, RunEndsWithItsLogAndDialogsAndTouchesNeitherSourceNorFolder) {
  const EarlyExitCase& c = GetParam();
  // SQLite opens a file without reading it, so these bytes get past the connection and fail at the
  // first statement. The log of this case has "Connected to InFile" before the table problem for
  // that reason.
  if (c.source == EarlyExitCase::kNotADatabase) WriteFile(source_, std::string(5000, 'z'));
  if (c.source == EarlyExitCase::kGolden) MakeGoldenSource();
  // A file of no bytes is a valid, empty database to SQLite, so it passes the check and is refused
  // only for its missing tables.
  if (c.source == EarlyExitCase::kEmptyFile) WriteFile(source_, "");
  // Another program's database; a view under a flight log table's name does not make it one.
  if (c.source == EarlyExitCase::kNoFlightLogTables) {
    RunSql(source_, "CREATE TABLE Notes(Text); CREATE VIEW Sessions AS SELECT * FROM Notes;");
  }
  const std::optional<std::string> source_before =
      c.source == EarlyExitCase::kNone ? std::nullopt : std::optional(ReadFile(source_));
  desktop_.AnswerMessage(c.welcome);
  // Both nullptr and "" give an empty path here. The difference is made below: "" is still queued
  // as an answer, which is a cancelled dialog, while nullptr queues nothing.
  const std::string file = c.file != nullptr && *c.file != '\0' ? dir_.File(c.file) : "";
  if (c.file != nullptr) desktop_.AnswerFile(file);
  if (c.folder != nullptr) {
    desktop_.AnswerFolder(std::string(c.folder) == "{folder}" ? folder_ : c.folder);
  }
  Run();
  std::string log = c.log;
  // 6 and 8 are the lengths of the two placeholders, "{file}" and "{folder}". A case whose log has
  // neither keeps its text as it is.
  if (const size_t at = log.find("{file}"); at != std::string::npos) log.replace(at, 6, file);
  if (const size_t at = log.find("{folder}"); at != std::string::npos) log.replace(at, 8, folder_);
  EXPECT_EQ(RunLogText(), log);
  EXPECT_EQ(desktop_.calls(), c.calls);
  if (source_before) {
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of two database
    // files.
    EXPECT_TRUE(ReadFile(source_) == *source_before) << "the source changed";
  } else if (!file.empty()) {
    // SQLite creates a missing file when asked to open it for writing without further flags, so a
    // mistyped name could leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(file)) << "a file was made under the name chosen";
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

INSTANTIATE_TEST_SUITE_P(Paths, EarlyExitTest, ::testing::ValuesIn(kEarlyExitCases),
                         [](const ::testing::TestParamInfo<EarlyExitCase>& info) {
                           return info.param.name;
                         });

TEST_F(ImportRunTest, FullRunIntoAnEmptyFolderWritesTheGoldenLogDialogsAndFiles) {
  MakeGoldenSource();
  const std::string source_bytes = ReadFile(source_);
  AnswerAll();
  Run();
  // The whole log is compared, not parts of it, so an extra line anywhere fails the test. The
  // output handler is deleted before the input handler.
  EXPECT_EQ(RunLogText(), StartOfFullRunLog() + kColumnListing + GoldenStagesLog(false) +
                              "Deleting output handler\nDeleting input handler\n" + kEndLines);
  Lines expected = {kWelcomeBox, kFileDialog};
  expected.insert(expected.end(), kValidation.begin(), kValidation.end());
  expected.insert(expected.end(), {kFolderDialog, kRunProgress, "BeginBusyCursor"});
  // A stage's quarter is split by its row count and rounded down: with three rows the steps are 0,
  // 25/3 = 8 and 50/3 = 16 above the base, with two rows 0 and 25/2 = 12, which gives 75 and 87
  // for the sessions.
  expected.insert(expected.end(), kGoldenStageCalls.begin(), kGoldenStageCalls.end());
  expected.insert(expected.end(), {"EndBusyCursor", "CloseProgress \"Creating database\""});
  EXPECT_EQ(desktop_.calls(), expected);

  ExpectGoldenOutputs();
  EXPECT_EQ(Dump(Out("Lorvex.sqb"), "select name from sqlite_master where type='table'"),
            (Lines{"text:AircraftData", "text:sqlite_sequence"}));
  EXPECT_EQ(ReadFile(source_), source_bytes);
  EXPECT_FALSE(std::filesystem::exists(Out("Qarx_Backup.sqb")));
  EXPECT_FALSE(std::filesystem::exists(Out("Lorvex_Backup.sqb")));
}

TEST_F(ImportRunTest, SecondRunBacksUpRebuildsAndContinuesTheAircraftDataIds) {
  MakeGoldenSource();
  AnswerAll();
  Run();
  // A table the run knows nothing about. It survives only if the second run empties and refills
  // the existing file; deleting the file and making a new one would lose it.
  RunSql(Out("Qarx.sqb"), "CREATE TABLE Extra(a); INSERT INTO Extra VALUES('kept');");
  // Read after the extra table was added, since the backup must equal the output as the second run
  // finds it, not as the first run left it.
  const std::string first_qarx = ReadFile(Out("Qarx.sqb"));
  const std::string first_lorvex = ReadFile(Out("Lorvex.sqb"));
  // Removed so that the text compared below is the second run's alone.
  std::filesystem::remove("Zendrik_Log.txt");

  AnswerAll();
  Run();
  EXPECT_EQ(RunLogText(), StartOfFullRunLog() +
                              "Copies backup file Qarx.sqb\nCopied backup file Lorvex.sqb\n" +
                              kColumnListing + GoldenStagesLog(true) +
                              "Deleting output handler\nDeleting input handler\n" + kEndLines);
  EXPECT_EQ(desktop_.CallsStartingWith("Message \"Message\""), Lines{kBackupBox});
  EXPECT_EQ(ReadFile(Out("Qarx_Backup.sqb")), first_qarx);
  EXPECT_EQ(ReadFile(Out("Lorvex_Backup.sqb")), first_lorvex);
  // The first run used ids 1 to 3. Its rows are deleted, but SQLite keeps the highest id given out
  // for an AUTOINCREMENT table, so the next three are 4 to 6.
  EXPECT_EQ(Dump(Out("Lorvex.sqb"), "select ID from AircraftData"),
            (Lines{"integer:4", "integer:5", "integer:6"}));
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Extra"), Lines{"text:kept"});
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Aircraft"), kAircraftRows);
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Flights"), FlightRows());
  // The 24 descriptions must not pile up: a second run that added them without clearing the table
  // would give 48.
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from FlightsColumns"), Lines{"integer:24"});
}

struct BackupCase {
  const char* name;
  bool qarx_exists;
  bool lorvex_exists;
  // The lines expected between the folder line and the column listing; empty when there was
  // nothing to copy.
  const char* log_lines;
};

class BackupTest : public ImportRunTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupTest, EachExistingOutputIsCopiedOverItsBackupBeforeTheRun) {
  const BackupCase& c = GetParam();
  MakeGoldenSource();
  // Stale backups are overwritten without a question.
  WriteFile(Out("Qarx_Backup.sqb"), "stale");
  WriteFile(Out("Lorvex_Backup.sqb"), "stale");
  // These outputs hold none of the run's tables, so the preparation starts as in an empty folder
  // and the AircraftData ids begin at 1, as ExpectGoldenOutputs() needs.
  if (c.qarx_exists) RunSql(Out("Qarx.sqb"), "CREATE TABLE Old(a); INSERT INTO Old VALUES(1);");
  if (c.lorvex_exists) RunSql(Out("Lorvex.sqb"), "CREATE TABLE Old(b);");
  const std::string qarx_before = ReadFile(Out("Qarx.sqb"));
  const std::string lorvex_before = ReadFile(Out("Lorvex.sqb"));
  AnswerAll();
  Run();
  const std::string log = RunLogText();
  const std::string folder_line = "File Outpath OK: " + folder_ + "\n";
  // Cuts out what the log says between the folder line and the listing. The listing starts with a
  // line break of its own, so the cut ends before that break and the last copy line keeps its own:
  // "Copies backup file Qarx.sqb\n" for QarxOnly.
  const size_t after_folder = log.find(folder_line) + folder_line.size();
  EXPECT_EQ(log.substr(after_folder, log.find("\nDisplaying") - after_folder), c.log_lines);
  const bool any = c.qarx_exists || c.lorvex_exists;
  EXPECT_EQ(desktop_.CallsStartingWith("Message \"Message\""), any ? Lines{kBackupBox} : Lines{});
  // An output that did not exist must leave the stale backup alone, so "stale" is expected in that
  // case and the bytes read before the run are not used.
  EXPECT_EQ(ReadFile(Out("Qarx_Backup.sqb")), c.qarx_exists ? qarx_before : "stale");
  EXPECT_EQ(ReadFile(Out("Lorvex_Backup.sqb")), c.lorvex_exists ? lorvex_before : "stale");
  ExpectGoldenOutputs();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BackupTest,
    ::testing::Values(BackupCase{"None", false, false, ""},
                      BackupCase{"QarxOnly", true, false, "Copies backup file Qarx.sqb\n"},
                      BackupCase{"LorvexOnly", false, true, "Copied backup file Lorvex.sqb\n"},
                      BackupCase{"Both", true, true,
                                 "Copies backup file Qarx.sqb\nCopied backup file Lorvex.sqb\n"}),
    [](const ::testing::TestParamInfo<BackupCase>& info) { return info.param.name; });

TEST_F(ImportRunTest, OutputLeftMidTransactionByAKilledRunIsBackedUpAsItWasLastCommitted) {
  MakeGoldenSource();
  const std::string qarx = Out("Qarx.sqb");
  RunSql(qarx,
         "CREATE TABLE Old(a); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c "
         "LIMIT 2000) INSERT INTO Old SELECT printf('row %d', i) FROM c;");
  // Taken before the child touches the file: 2000 rows, with the text of the smallest and the
  // largest one.
  const Lines committed = Dump(qarx, "select count(*), min(a), max(a) from Old");
  // A child writes part of a transaction into the file and dies before committing, as a killed
  // run does; the journal that undoes it stays beside the file.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(qarx.c_str(), &db);
    // A cache of one page forces SQLite to write changed pages into the file before the commit, so
    // the file itself is torn. With the default cache the changes could stay in memory and the
    // file would still look whole.
    sqlite3_exec(db,
                 "PRAGMA cache_size=1; BEGIN; DELETE FROM Old WHERE rowid % 2 = 0; "
                 "UPDATE Old SET a = 'torn';",
                 nullptr, nullptr, nullptr);
    // Ends the child at once. A normal return would run destructors and the rest of the tests in
    // the child, and closing the connection would roll the transaction back and remove the
    // journal.
    _exit(0);
  }
  int status = 0;
  // The child's file locks last as long as its process, so the run must not start before it is
  // gone.
  waitpid(child, &status, 0);
  // Checks the setup: without the journal beside the file there is nothing to roll back, and the
  // test would pass without testing anything.
  ASSERT_TRUE(std::filesystem::exists(qarx + "-journal"));
  AnswerAll();
  Run();
  EXPECT_EQ(Dump(Out("Qarx_Backup.sqb"), "PRAGMA quick_check;"), Lines{"text:ok"});
  // A copy of the file without its journal would hold the torn state. Half the rows would be gone,
  // and max(a) would be 'torn', which sorts after every 'row ...'; the committed figures show that
  // the transaction was rolled back before the copy.
  EXPECT_EQ(Dump(Out("Qarx_Backup.sqb"), "select count(*), min(a), max(a) from Old"), committed);
  ExpectGoldenOutputs();
}

TEST_F(ImportRunTest, BackupOfTheLastCompleteOutputIsKeptWhenARunLeftTheOutputUnfinished) {
  MakeGoldenSource();
  AnswerAll();
  Run();
  AnswerAll();
  Run();
  // Two runs are needed to get here: the first finds no outputs and makes no backup, the second
  // backs up what the first completed.
  const std::string complete_backup = ReadFile(Out("Qarx_Backup.sqb"));
  const std::string complete_lorvex_backup = ReadFile(Out("Lorvex_Backup.sqb"));
  // What a run killed in its flights stage leaves: the mark it set, and emptied tables.
  RunSql(Out("Qarx.sqb"), "PRAGMA user_version=" + std::to_string(kUnfinishedMark) +
                              "; DELETE FROM Flights; DELETE FROM Sessions;");
  std::filesystem::remove("Zendrik_Log.txt");
  AnswerAll();
  Run();
  EXPECT_TRUE(HasInOrder(RunLogText(),
                         {"File Outpath OK: " + folder_ +
                          "\nKept Qarx_Backup.sqb: Qarx.sqb was left unfinished by an earlier "
                          "run\nKept Lorvex_Backup.sqb: Qarx.sqb was left unfinished by an "
                          "earlier run\n\nDisplaying"}));
  // The backups stay a pair: the killed run had completed Lorvex.sqb, which a copy would have
  // put beside the earlier Qarx.sqb.
  EXPECT_EQ(ReadFile(Out("Qarx_Backup.sqb")), complete_backup);
  EXPECT_EQ(ReadFile(Out("Lorvex_Backup.sqb")), complete_lorvex_backup);
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Flights"), FlightRows());
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Sessions"), kSessionRows);
  // The mark is taken away again when a run completes, so this output counts as complete for the
  // next one.
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "PRAGMA user_version;"), Lines{"integer:0"});
}

// An output a run left unfinished on its first run into the folder has no complete version to
// keep: it is not backed up as one, so that no later failing run puts it back as the last
// complete output.
TEST_F(ImportRunTest, UnfinishedOutputWithoutABackupIsNotBackedUp) {
  MakeGoldenSource();
  AnswerAll();
  Run();
  std::filesystem::remove(Out("Qarx_Backup.sqb"));
  std::filesystem::remove(Out("Lorvex_Backup.sqb"));
  // Leaves the marked Qarx.sqb as the only output, so that its mark alone decides what the run
  // does about backups.
  std::filesystem::remove(Out("Lorvex.sqb"));
  RunSql(Out("Qarx.sqb"), "PRAGMA user_version=" + std::to_string(kUnfinishedMark) +
                              "; DELETE FROM Flights;");
  std::filesystem::remove("Zendrik_Log.txt");
  AnswerAll();
  Run();
  EXPECT_FALSE(std::filesystem::exists(Out("Qarx_Backup.sqb")));
  // The folder line is followed directly by the listing: the run logs neither a copied backup nor
  // a kept one.
  EXPECT_TRUE(HasInOrder(RunLogText(), {"File Outpath OK: " + folder_ + "\n\nDisplaying"}));
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Flights"), FlightRows());
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "PRAGMA user_version;"), Lines{"integer:0"});
}

TEST_F(ImportRunTest, CompleteRunLeavesTheOutputsHeaderValueAsItFoundIt) {
  MakeGoldenSource();
  // Setting the value creates the file, so both outputs exist before the run, without tables. The
  // unfinished mark uses this same header field, so a run has to remember what it found and put 7
  // and 3 back, not 0.
  RunSql(Out("Qarx.sqb"), "PRAGMA user_version=7;");
  RunSql(Out("Lorvex.sqb"), "PRAGMA user_version=3;");
  AnswerAll();
  Run();
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "PRAGMA user_version;"), Lines{"integer:7"});
  EXPECT_EQ(Dump(Out("Lorvex.sqb"), "PRAGMA user_version;"), Lines{"integer:3"});
  ExpectGoldenOutputs();
}

TEST_F(ImportRunTest, OutputThatCannotBeBackedUpIsLeftUnchangedAndTheOtherIsRebuilt) {
  MakeGoldenSource();
  RunSql(Out("Qarx.sqb"), "CREATE TABLE Old(a); INSERT INTO Old VALUES('years of work');");
  const std::string qarx_before = ReadFile(Out("Qarx.sqb"));
  // A backup is written under a ".partial" name and then renamed, so failing the rename fails the
  // backup at its last step.
  files_.FailRenamesTo(Out("Qarx_Backup.sqb"));
  AnswerAll();
  Run();
  EXPECT_EQ(ReadFile(Out("Qarx.sqb")), qarx_before);
  // The ids show that the other output really was filled in this run: one output's failed backup
  // does not stop the other.
  EXPECT_EQ(Dump(Out("Lorvex.sqb"), "select ID from AircraftData"),
            (Lines{"integer:1", "integer:2", "integer:3"}));
  EXPECT_EQ(desktop_.CallsStartingWith("Message \"Message\""),
            Lines{"Message \"Message\" \"Could not back up Qarx.sqb, so it was left unchanged and "
                  "not rebuilt.\" OK|CENTRE"});
  const std::string log = RunLogText();
  EXPECT_TRUE(HasInOrder(
      log, {"File Outpath OK: " + folder_ +
                "\nCould not back up Qarx.sqb, so it was left unchanged and not rebuilt.\n"
                "\nDisplaying the input table headers\n",
            "Creating AircraftData table\nGot 3 lines\nWrote 3 lines\n"}));
  // Neither the preparation nor the first stage of the refused output may appear in the log; both
  // would change the file that has no backup.
  EXPECT_EQ(log.find("Cleaning Qarx database"), std::string::npos);
  EXPECT_EQ(log.find("Creating Aircraft table"), std::string::npos);
}

TEST_F(ImportRunTest, OutputsThatCannotBeOpenedAreRefusedWithOneBoxEach) {
  MakeGoldenSource();
  const std::string missing_folder = dir_.File("no such folder");
  desktop_.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder(missing_folder);
  Run();
  const std::string log = RunLogText();
  // Nothing reaches the engine: only the stages' own lines are left.
  EXPECT_TRUE(
      HasInOrder(log, {"File Outpath OK: " + missing_folder +
                           "\nCouldnt open Qarx Outputfile\nCouldnt open Lorvex Outputfile\n"
                           "\nDisplaying the input table headers\n",
                       "\nClean Lorvex table\nBegin Transaction\nCreate Lorvex table\n"
                       "\nCreating AircraftData table\nGot 3 lines\nWrote 3 lines\n"
                       "End of AircraftData table\nCommited data\nCleaning Qarx database\n"
                       "Begin Transaction\nCreating Qarx database\nCommited data\n"}));
  // A statement that fails in SQLite is logged with "From: ". None here means that no statement
  // was sent to an output that never opened, although the stages still count and log their rows.
  EXPECT_EQ(log.find("From: "), std::string::npos);
  // The first two boxes come from opening the two outputs, the next two from using them unopened.
  // The later statements show no more boxes, so the user is not asked to close one for each row.
  EXPECT_EQ(desktop_.CallsStartingWith("Message \"Message\""),
            (Lines{"Message \"Message\" \"Cannot Open Database\" OK|CENTRE",
                   "Message \"Message\" \"Cannot Open Database\" OK|CENTRE",
                   "Message \"Message\" \"Uninitilised, please use ConnectToFile()\" OK|CENTRE",
                   "Message \"Message\" \"Uninitilised, please use ConnectToFile()\" OK|CENTRE"}));
  // SQLite creates a missing file but not a missing folder, and the run must not make the folder
  // either.
  EXPECT_FALSE(std::filesystem::exists(missing_folder));
}

TEST_F(ImportRunTest, SourceMissingOneColumnLeavesOnlyThatTableEmpty) {
  MakeGoldenSource();
  // The flights query names this column, so it cannot be prepared at all. The stage then reads 0
  // rows, and the output table exists but stays empty, while the other stages use queries of their
  // own and are not affected.
  RunSql(source_, "ALTER TABLE Flights DROP COLUMN HadSPI;");
  AnswerAll();
  Run();
  EXPECT_TRUE(HasInOrder(RunLogText(),
                         {"\nCreating Flights table\nTable problem: select FlightID,SessionID,"
                          "AircraftID,StartTime,EndTime,Callsign,FirstIsOnGround,"
                          "LastIsOnGround,FirstLat,LastLat,FirstLon,LastLon,FirstGroundSpeed,"
                          "LastGroundSpeed,FirstAltitude,LastAltitude,FirstVerticalRate,"
                          "LastVerticalRate,FirstTrack,LastTrack,FirstSquawk,LastSquawk,"
                          "HadAlert,HadEmergency,HadSPI,UserNotes from Flights\nGot 0 lines\n"
                          "Wrote 0 lines\nEnd of Flights table\nCommited data\n"}));
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from Flights"), Lines{"integer:0"});
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Aircraft"), kAircraftRows);
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Sessions"), kSessionRows);
  EXPECT_EQ(Dump(Out("Lorvex.sqb"), "select count(*) from AircraftData"), Lines{"integer:3"});
}

TEST_F(ImportRunTest, PathsWithNonAsciiCharactersAndBlanksWorkEndToEnd) {
  // Set before MakeGoldenSource(), which writes to this path. The escapes are the UTF-8 bytes of
  // accented letters.
  source_ = dir_.File("vols d\xC3\xA9j\xC3\xA0 faits.sqb");
  // The literal is split because a hex escape takes in every hex digit that follows: joined,
  // "\xA9" and the "c" of the next part would be read as one escape.
  folder_ = dir_.File(
      "\xC3\xA9"
      "cran radar");
  std::filesystem::create_directory(folder_);
  MakeGoldenSource();
  AnswerAll();
  Run();
  EXPECT_EQ(RunLogText().substr(0, StartOfFullRunLog().size()), StartOfFullRunLog());
  ExpectGoldenOutputs();
}

TEST_F(ImportRunTest, FolderEndingInASeparatorGivesADoubledSeparator) {
  MakeGoldenSource();
  RunSql(Out("Qarx.sqb"), "CREATE TABLE Old(a);");
  desktop_.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder(folder_ + "/");
  Run();
  // The run joins folder and name with a separator of its own, so a folder that already ends in
  // one gives two. The system treats them as one, which is why Out("Qarx.sqb"), with a single
  // separator, finds the file below.
  const std::string backup = folder_ + "//Qarx_Backup.sqb";
  EXPECT_EQ(std::count(files_.calls().begin(), files_.calls().end(),
                       "Rename " + backup + ".partial " + backup),
            1);
  EXPECT_TRUE(std::filesystem::exists(Out("Qarx.sqb")));
}

TEST_F(ImportRunTest, DamagedSourceWhoseCheckListsProblemsCountsAsValid) {
  MakeGoldenSource();
  RunSql(source_,
         "CREATE TABLE Filler(x); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 "
         "FROM c LIMIT 2000) INSERT INTO Filler SELECT randomblob(100) FROM c;");
  // Scribble over a page of the filler table's tree; the check then reports it.
  std::string bytes = ReadFile(source_);
  // The offsets below count back three pages of 4096 bytes from the end. The 2000 rows of 100
  // random bytes make the file far larger than that, and keep the damage away from the schema at
  // its start.
  ASSERT_GT(bytes.size(), 40000u);
  // Starts 8 bytes into the page, after the header of a leaf page, and so overwrites its list of
  // cell offsets. Each becomes 0x7f7f, or 32639, which lies beyond a page of 4096 bytes.
  for (size_t i = bytes.size() - 3 * 4096 + 8; i < bytes.size() - 3 * 4096 + 64; ++i)
    bytes[i] = '\x7f';
  WriteFile(source_, bytes);
  ASSERT_NE(Dump(source_, "PRAGMA quick_check;").front(), "text:ok");
  // The empty folder answer cancels the run after the validation, which is all that is tested
  // here.
  desktop_.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder("");
  Run();
  // The check statement ran and returned rows, so the source counts as valid even though the rows
  // list problems. A file that is no database differs in that the statement itself fails.
  EXPECT_TRUE(HasInOrder(RunLogText(), {"Connected to InFile\nValid db = true\nValid db ok\n"}));
}

// How many rows a plain read of `query` on the database at `path` gives before it ends or fails.
size_t RowsAPlainReadGives(const std::string& path, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  size_t rows = 0;
  // The loop ends the same way at the last row and at an error, so on a damaged table the count is
  // the number of rows before the damage. A query that can't be prepared gives 0.
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
  }
  // Finalised before the close, because SQLite refuses to close a connection that still has a
  // statement. Finalising a null statement does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// A damaged flight log (its check lists the damage) is read in one read transaction a table, so
// that a read goes no further than a plain read of the table would: the logging program's commit
// is kept out while each table is read, and the run copies what a plain read gives, up to the
// damage, with the "Got" line that counts it.
TEST_F(ImportRunTest, DamagedFlightLogIsReadInOneTransactionATableUpToTheDamage) {
  RunSql(source_, GeneratedFlightLog(3000));
  // A page in the middle of the file, far from the schema, holds flights.
  std::string bytes = ReadFile(source_);
  const size_t page = bytes.size() / 4096 / 2;
  // The first 64 bytes include the page's header, whose first byte gives the kind of page. 0xff is
  // no valid kind, so a read that reaches this page ends with an error.
  for (size_t i = 0; i < 64; ++i) bytes[page * 4096 + i] = '\xff';
  WriteFile(source_, bytes);
  ASSERT_NE(Dump(source_, "PRAGMA quick_check;").front(), "text:ok");
  const size_t readable = RowsAPlainReadGives(source_, kFlightsQuery);
  // Guards the setup: had the damage landed on another table, the counts below would match without
  // a damaged read ever taking place.
  ASSERT_LT(readable, 3000u) << "the damage did not hit the flights";

  // The logging program tries to commit at each stage's first row (the gauge at its base).
  std::vector<std::string> commits;
  // Held in a named std::function and captured by reference so that it can hand itself over again.
  // It must outlive Run(), which calls it.
  std::function<void()> try_to_commit = [&] {
    const std::string update = desktop_.calls().back();
    // These four values are where each stage's quarter of the gauge begins.
    if (update == "Update 0" || update == "Update 25" || update == "Update 50" ||
        update == "Update 75") {
      // The stage's read transaction holds a shared lock on the source, and another connection
      // can't finish a commit while that lock is held. " committed" would mean that the read had
      // let go of the file between rows.
      commits.push_back(update + (CommitBeside(source_, 300) ? " committed" : " kept out"));
    }
    // A hook serves one update only, so it is set again each time, also after updates that are not
    // a stage's first.
    desktop_.OnNextUpdate(try_to_commit);
  };
  desktop_.OnNextUpdate(try_to_commit);
  AnswerAll();
  Run();

  EXPECT_EQ(commits, (Lines{"Update 0 kept out", "Update 25 kept out", "Update 50 kept out",
                            "Update 75 kept out"}));
  const std::string got = "Got " + std::to_string(readable) + " lines\n";
  EXPECT_TRUE(HasInOrder(RunLogText(),
                         {"Valid db = true\nValid db ok\n", "\nCreating Flights table\n" + got,
                          "Wrote " + std::to_string(readable) + " lines\n"}));
  // The output holds as many flights as the plain read gave, so the rows before the damage are
  // kept and not rolled back when the read fails.
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from Flights"),
            Lines{"integer:" + std::to_string(readable)});
}

}  // namespace
