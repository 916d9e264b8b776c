// Bad input, one table of cases: damaged, odd or locked sources, odd values and paths, folders,
// outputs and working directories that cannot be written. Each case is a whole run in a child
// process, checked for its exit status, log, boxes and outputs; and in every case the source
// stays byte for byte as it was, and no output changes without a backup of its earlier content.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"
#include "tests/reliability/AnsweringDesktop.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The child's exit status when a case's precondition does not hold, e.g. a folder that should be
// unwritable is writable after all: then the case would test nothing.
constexpr int kPreconditionFailed = 3;

const char kTwoAircraft[] =
    "INSERT INTO Aircraft VALUES(1,'2019-07-14 18:03:22',NULL,'400123','UK','G-ABCD','Piper',"
    "'PA28','Cherokee',1);"
    "INSERT INTO Aircraft VALUES(2,'2020-01-01 00:00:00',NULL,'4CA2D1','IE','EI-DAC','Boeing',"
    "'B738','737-8AS',0);"
    "INSERT INTO Sessions VALUES(1,'2019-07-14 17:00:00','2019-07-14 23:00:00');";
// 3000 flights of about 150 bytes: enough pages for a cut or a damaged page to hit them. Rows
// of their own, not NumberedFlights(): each belongs to the one session and the two aircraft above.
const std::string kManyFlights =
    Numbered(1, 3000,
             "INSERT INTO Flights (FlightID, SessionID, AircraftID, Callsign, UserNotes) "
             "SELECT i, 1, 1 + i % 2, 'CS' || i, printf('%0120d', i) FROM c;");

const char kFlightsQuery[] =
    "select FlightID,SessionID,AircraftID,StartTime,EndTime,Callsign,FirstIsOnGround,"
    "LastIsOnGround,FirstLat,LastLat,FirstLon,LastLon,FirstGroundSpeed,LastGroundSpeed,"
    "FirstAltitude,LastAltitude,FirstVerticalRate,LastVerticalRate,FirstTrack,LastTrack,"
    "FirstSquawk,LastSquawk,HadAlert,HadEmergency,HadSPI,UserNotes from Flights";
const char kAircraftQuery[] =
    "Select AircraftID,FirstCreated,LastModified,ModeS,Country,Registration,Manufacturer,"
    "ICAOTypeCode,Type,Interested from Aircraft";
const char kSessionsQuery[] = "select SessionID,StartTime,EndTime from Sessions";

const char kNotValidBox[] = "Message \"Message\" \"The database is not valid.\"";
const char kNoFlightLog[] =
    "The chosen file holds none of a flight log's tables (Aircraft, Flights and Sessions), so "
    "nothing was changed. Please choose the logging program's own database file and run again.";
const std::string kNoFlightLogBox = std::string("Message \"Message\" \"") + kNoFlightLog + "\"";
const char kCannotOpenBox[] = "Message \"Message\" \"Cannot Open Database\"";
const char kUninitialisedBox[] = "Message \"Message\" \"Uninitilised, please use ConnectToFile()\"";
const char kBackupBox[] =
    "Message \"Message\" \"Previous files found, backed up and renamed with _Backup.sql added to "
    "the end of the filename.\"";
// Files that cannot be written to are given back as they were before the run.
const char kReadOnlyOutputsPutBack[] =
    "Qarx.sqb and Lorvex.sqb could not be completed because the files could not be written to. "
    "The last complete Qarx.sqb and Lorvex.sqb from before this run were put back in the folder in "
    "their place. Please make sure the files in the folder can be written to and run again.";
const char kLogBox[] =
    "Message \"Message\" \"Could not create log file, please run from the orvanta directory.\"";

// Where one case runs: the working folder (the run log's), the source and the destination.
struct Layout {
  std::string work;
  std::string source;
  std::string folder;
  std::string boxes;  // the recorded boxes, outside every folder a case may lock
};

std::string Out(const Layout& layout, const char* name) { return layout.folder + "/" + name; }

// A process holding a lock on the source while the run reads it; released when destroyed.
class SourceLocker {
 public:
  SourceLocker(const std::string& source, const std::string& sql) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) ADD_FAILURE() << "pipe";
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release_[1]);
      sqlite3* db = nullptr;
      char locked = sqlite3_open(source.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      if (write(ready[1], &locked, 1) != 1) _exit(1);
      char byte;
      while (read(release_[0], &byte, 1) > 0) {
      }
      sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char locked = 0;
    if (read(ready[0], &locked, 1) != 1 || !locked) ADD_FAILURE() << "the locker could not lock";
    close(ready[0]);
  }
  ~SourceLocker() {
    close(release_[1]);
    waitpid(pid_, nullptr, 0);
  }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Makes a case's source (and whatever else the case needs); may hand back something to keep alive
// for the length of the run, such as a process holding a lock.
using Setup = std::function<std::shared_ptr<void>(Layout&)>;

struct BadInputCase {
  const char* name;
  Setup setup;
  // Run as an unprivileged user when the tests run as root, so that permissions hold.
  bool unprivileged;
  // Checked in the run's process before the run: what makes the case bite.
  std::function<bool(const Layout&)> precondition;
  // Texts that must appear in the run log, in this order; "{source}" and "{folder}" stand for
  // the case's paths. Empty: no run log may be written at all.
  Lines log;
  // Every box after the welcome box, in order (no welcome box when the log cannot be written).
  Lines boxes;
  std::function<void(const Layout&)> check_outputs;
  // Whether the run rebuilt both outputs from the source: then they must be sound and hold
  // exactly what the source's readable rows give.
  bool rebuilt_from_source = false;
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

std::string Expand(std::string text, const Layout& layout) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{source}", layout.source},
                                   {"{folder}", layout.folder}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return text;
}

void MakeSource(const Layout& layout, const std::string& sql) { RunSql(layout.source, sql); }

// The source most cases start from: the three bare tables with 2 aircraft and 1 session, then
// `more` run on it.
void MakeTwoAircraftSource(const std::string& path, const std::string& more = "") {
  RunSql(path, std::string(kFlightLogSchema) + kTwoAircraft + more);
}

// A case's setup: that source with `more` run on it, then `then` (what the case changes around
// it), if any.
Setup TwoAircraftSource(const std::string& more, std::function<void(Layout&)> then = {}) {
  return [more, then](Layout& layout) -> std::shared_ptr<void> {
    MakeTwoAircraftSource(layout.source, more);
    if (then) then(layout);
    return nullptr;
  };
}
Setup TwoAircraftSource(std::function<void(Layout&)> then) {
  return TwoAircraftSource("", std::move(then));
}

// A case's setup: that source, held through the run by another process that ran `sql` on it.
Setup LockedTwoAircraftSource(const std::string& sql) {
  return [sql](Layout& layout) -> std::shared_ptr<void> {
    MakeTwoAircraftSource(layout.source);
    return std::make_shared<SourceLocker>(layout.source, sql);
  };
}

// A source of 2 aircraft, 1 session and 3000 flights, then `damage` applied to its bytes.
std::shared_ptr<void> DamagedSource(Layout& layout,
                                    const std::function<void(std::string&)>& damage) {
  MakeTwoAircraftSource(layout.source, kManyFlights);
  std::string bytes = ReadFile(layout.source);
  damage(bytes);
  WriteFile(layout.source, bytes);
  return nullptr;
}

// Whatever could be read cleanly is copied: the flights in Qarx are exactly those an independent
// reader gets out of the damaged source before its first unreadable row, and they are not all.
void ExpectReadableFlightsCopied(const Layout& layout) {
  const Lines readable = ReadableFirstColumn(layout.source, kFlightsQuery);
  EXPECT_LT(readable.size(), 3000u) << "the damage did not hit the flights";
  Lines copied;
  for (const std::string& id : Dump(Out(layout, "Qarx.sqb"), "select FlightId from Flights")) {
    copied.push_back(id.substr(id.find(':') + 1));
  }
  EXPECT_EQ(copied, readable);
  EXPECT_EQ(Dump(Out(layout, "Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:2"});
  EXPECT_EQ(Dump(Out(layout, "Lorvex.sqb"), "select count(*) from AircraftData"),
            Lines{"integer:2"});
}

// Earlier outputs that the run must leave exactly as they were, with no backups made of them.
void ExpectEarlierOutputsUntouched(const Layout& layout) {
  EXPECT_EQ(Dump(Out(layout, "Qarx.sqb"), "select * from Old"), Lines{"text:years of work"});
  EXPECT_EQ(Dump(Out(layout, "Lorvex.sqb"), "select * from Old"), Lines{"text:more work"});
  EXPECT_FALSE(fs::exists(Out(layout, "Qarx_Backup.sqb")));
  EXPECT_FALSE(fs::exists(Out(layout, "Lorvex_Backup.sqb")));
}

void ExpectFolderEmpty(const Layout& layout) {
  EXPECT_TRUE(fs::is_empty(layout.folder)) << layout.folder;
}

// Earlier outputs in the folder, with content that must never be lost.
void MakeEarlierOutputs(const Layout& layout) {
  RunSql(Out(layout, "Qarx.sqb"), "CREATE TABLE Old(a); INSERT INTO Old VALUES('years of work');");
  RunSql(Out(layout, "Lorvex.sqb"), "CREATE TABLE Old(b); INSERT INTO Old VALUES('more work');");
}

bool CannotCreateFileIn(const std::string& folder) {
  const std::string probe = folder + "/probe";
  if (FILE* file = std::fopen(probe.c_str(), "w")) {
    std::fclose(file);
    std::remove(probe.c_str());
    return false;
  }
  return true;
}

bool CannotWrite(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r+");
  if (file == nullptr) return true;
  std::fclose(file);
  return false;
}

const Lines kRunToTheEnd = {"Deleting output handler\nDeleting input handler\n" +
                            std::string(kEndLines)};
const std::string kStart = "Starting Program\nAgree'd to dialog 1\nFile Given OK: {source}\n";

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string RowIdFailure(const std::string& values) {
  return "From: INSERT INTO Aircraft VALUES(" + values + ");\nSQL Warning: datatype mismatch\n";
}

// The whole log of a run whose file holds none of a flight log's tables.
const std::string kNoFlightLogRun =
    kStart + "Connected to InFile\nValid db = true\nValid db ok\nFile Outpath OK: {folder}\n" +
    kNoFlightLog + "\nDeleting input handler\n" + kEndLines;

const BadInputCase kCases[] = {
    {"NotAnSqliteFile",
     [](Layout& l) {
       WriteFile(l.source, std::string(5000, 'z'));
       return nullptr;
     },
     false,
     nullptr,
     {kStart +
      "Connected to InFile\nTable problem: PRAGMA quick_check;\n"
      "The database is not valid.\n" +
      kEndLines},
     {kNotValidBox},
     ExpectFolderEmpty},

    // The engine takes an empty file for an empty database: it holds no flight log.
    {"ZeroLengthFile",
     [](Layout& l) {
       WriteFile(l.source, "");
       MakeEarlierOutputs(l);
       return nullptr;
     },
     false,
     nullptr,
     {kNoFlightLogRun},
     {kNoFlightLogBox},
     ExpectEarlierOutputsUntouched},

    // A database picked from a folder full of them: a view or an index under a flight log
    // table's name does not make it one.
    {"AnotherProgramsDatabase",
     [](Layout& l) {
       MakeSource(l,
                  "CREATE TABLE Contacts(Name, Phone); INSERT INTO Contacts VALUES('A', '1');"
                  "CREATE VIEW Flights AS SELECT Name AS FlightID FROM Contacts;"
                  "CREATE INDEX Aircraft ON Contacts(Phone);");
       MakeEarlierOutputs(l);
       return nullptr;
     },
     false,
     nullptr,
     {kNoFlightLogRun},
     {kNoFlightLogBox},
     ExpectEarlierOutputsUntouched},

    // One of the three tables, in letters of another case, makes a flight log, if a short one.
    {"OnlyOneTableOfTheThree",
     TwoAircraftSource("DROP TABLE Flights; DROP TABLE Sessions; ALTER TABLE Aircraft RENAME TO "
                       "Renamed; ALTER TABLE Renamed RENAME TO aIRCRAFT;"),
     false,
     nullptr,
     {"Valid db ok\nFile Outpath OK: {folder}\n\nDisplaying the input table headers\n",
      "\nCreating Aircraft table\nGot 2 lines\nWrote 2 lines of 1 items\n", kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:2"});
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select count(*) from Flights"), Lines{"integer:0"});
     },
     true},

    {"TruncatedDatabase",
     [](Layout& l) {
       return DamagedSource(l, [](std::string& bytes) { bytes.resize(bytes.size() / 2); });
     },
     false,
     nullptr,
     // The header promises more pages than the file has: the engine refuses the file.
     {kStart +
      "Connected to InFile\nTable problem: PRAGMA quick_check;\n"
      "The database is not valid.\n" +
      kEndLines},
     {kNotValidBox},
     ExpectFolderEmpty},

    {"TruncatedDatabaseWhoseHeaderDoesNotKnowItsSize",
     [](Layout& l) {
       return DamagedSource(l, [](std::string& bytes) {
         bytes.resize(bytes.size() / 2);
         bytes[95] ^= 1;  // an older writer's header: the size then comes from the file
       });
     },
     false,
     nullptr,
     {kStart + "Connected to InFile\nValid db = true\nValid db ok\n",
      "\nCreating Flights table\nGot ", kRunToTheEnd[0]},
     {},
     ExpectReadableFlightsCopied,
     true},

    {"DamagedPageInTheFlights",
     [](Layout& l) {
       return DamagedSource(l, [](std::string& bytes) {
         // A page in the middle of the file, far from the schema, holds flights.
         const size_t page = bytes.size() / 4096 / 2;
         for (size_t i = 0; i < 64; ++i) bytes[page * 4096 + i] = '\xff';
       });
     },
     false,
     nullptr,
     {kStart + "Connected to InFile\nValid db = true\nValid db ok\n",
      "\nCreating Flights table\nGot ", kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_NE(ReadableFirstColumn(l.source, "PRAGMA quick_check;"), Lines{"ok"});
       ExpectReadableFlightsCopied(l);
     },
     true},

    {"SourceLockedByAWriterInAnotherProcess",
     LockedTwoAircraftSource("BEGIN EXCLUSIVE;"),
     false,
     nullptr,
     {kStart +
      "Connected to InFile\nTable problem: PRAGMA quick_check;\n"
      "The database is not valid.\n" +
      kEndLines},
     {kNotValidBox},
     ExpectFolderEmpty},

    {"WriterInAnotherProcessWithAnUncommittedInsert",
     LockedTwoAircraftSource(
         "BEGIN IMMEDIATE; INSERT INTO Aircraft (AircraftID, ModeS) VALUES(3, 'new');"),
     false,
     nullptr,
     {kStart + "Connected to InFile\nValid db = true\n",
      "\nCreating Aircraft table\nGot 2 lines\nWrote 2 lines of 1 items\n", kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select AircraftID from Aircraft"),
                 (Lines{"integer:1", "integer:2"}));
     },
     true},

    {"MissingTables",
     TwoAircraftSource("DROP TABLE Flights; DROP TABLE Sessions;"),
     false,
     nullptr,
     {"PRAGMA table_info(\"Flights\");Flights: \nPRAGMA table_info(\"Sessions\");Sessions: \n",
      "\nCreating AircraftData table\nGot 2 lines\nWrote 2 lines\n",
      "\nCreating Aircraft table\nGot 2 lines\n",
      "\nCreating Flights table\nTable problem: " + std::string(kFlightsQuery) +
          "\nGot 0 lines\nWrote 0 lines\n",
      "\nCreating Sessions table\nTable problem: " + std::string(kSessionsQuery) +
          "\nGot 0 lines\nWrote 0 lines\n",
      kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:2"});
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select count(*) from Flights"), Lines{"integer:0"});
     },
     true},

    {"MissingColumn",
     TwoAircraftSource("ALTER TABLE Aircraft DROP COLUMN Country;"),
     false,
     nullptr,
     {"\nCreating AircraftData table\nGot 2 lines\nWrote 2 lines\n",
      "\nCreating Aircraft table\nTable problem: " + std::string(kAircraftQuery) +
          "\nGot 0 lines\nWrote 0 lines of 0 items\n",
      "\nCreating Sessions table\nGot 1 lines\n", kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:0"});
       EXPECT_EQ(Dump(Out(l, "Lorvex.sqb"), "select Hex from AircraftData"),
                 (Lines{"text:400123", "text:4CA2D1"}));
     },
     true},

    {"ExtraTablesColumnsIndexesViewsAndTriggers",
     [](Layout& l) {
       MakeSource(l, std::string(kGoldenSourceSql) +
                         "CREATE INDEX ByModeS ON Aircraft(ModeS);"
                         "CREATE VIEW Everything AS SELECT * FROM Aircraft;"
                         "CREATE TRIGGER Stamp AFTER INSERT ON Aircraft BEGIN "
                         "UPDATE Aircraft SET LastModified = 'x'; END;"
                         "CREATE TABLE AircraftData (ID, Hex);");
       return nullptr;
     },
     false,
     nullptr,
     {"\nCreating AircraftData table\nGot 3 lines\nWrote 3 lines\n",
      "\nCreating Aircraft table\nGot 3 lines\nWrote 3 lines of 2 items\n",
      "\nCreating Sessions table\nGot 2 lines\nWrote 2 lines\n", kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:3"});
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select FlightId from Flights"),
                 (Lines{"integer:1", "integer:3"}));
       EXPECT_FALSE(HasTable(Out(l, "Qarx.sqb"), "Locations"));
     },
     true},

    {"RowIdsThatAreNotWholeNumbers",
     [](Layout& l) {
       MakeSource(l, std::string(kFlightLogSchema) +
                         "ALTER TABLE Aircraft RENAME TO Kept;"
                         "CREATE TABLE Aircraft (AircraftID, FirstCreated, LastModified, ModeS, "
                         "Country, Registration, Manufacturer, ICAOTypeCode, Type, Interested);"
                         "INSERT INTO Aircraft (AircraftID, ModeS) VALUES (1.5, 'A'), "
                         "('x%s%n', 'B'), (NULL, 'C'), (7, 'D'), ('8', 'E'), (1e300, 'F');");
       return nullptr;
     },
     false,
     nullptr,
     {"\nCreating Aircraft table\nGot 6 lines\n", RowIdFailure("'1.5','','','A','','','','','',''"),
      RowIdFailure("'x%s%n','','','B','','','','','',''"),
      RowIdFailure("'','','','C','','','','','',''"),
      RowIdFailure("'1.0e+300','','','F','','','','','',''"), "Wrote 6 lines of 5 items\n",
      kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select AircraftID, ModeS from Aircraft"),
                 (Lines{"integer:7|text:D", "integer:8|text:E"}));
       EXPECT_EQ(Dump(Out(l, "Lorvex.sqb"), "select count(*) from AircraftData"),
                 Lines{"integer:6"});
     },
     true},

    {"OddValues",
     [](Layout& l) {
       MakeSource(
           l, std::string(kFlightLogSchema) +
                  // A 1 MB text, a NUL inside a text, invalid UTF-8, SQL, format strings, blobs.
                  "INSERT INTO Aircraft VALUES(1, 'x', NULL, replace(hex(zeroblob(524288)), '0', "
                  "'A'), x'4142', CAST(x'41420043' AS TEXT), CAST(x'C328FFFE' AS TEXT), "
                  "'''); DROP TABLE Aircraft;--', '%s%n%x%d', x'00FF41');"
                  "INSERT INTO Flights (FlightID, Callsign, UserNotes) VALUES(1, "
                  "replace(hex(zeroblob(524288)), '0', 'C'), '''); DROP TABLE Flights;--%s%n');"
                  // A row that fails, so its odd texts reach the log as they are.
                  "INSERT INTO Flights (FlightID, Callsign, UserNotes) "
                  "VALUES('%n%s', CAST(x'4100' AS TEXT), 'a''b%s');");
       return nullptr;
     },
     false,
     nullptr,
     {"\nCreating Flights table\nGot 2 lines\nFrom: INSERT INTO Flights VALUES('%n%s','','','',"
      "'','A'" +
          Repeat(",''", 19) +
          ",'a''b%s');\nSQL Warning: datatype mismatch\n"
          "Wrote 2 lines\n",
      kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       const std::string a_mb(1048576, 'A');
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"),
                      "select ModeS = '" + a_mb +
                          "', Country, Registration, hex(Manufacturer), ICAOTypeCode, Type, "
                          "Interested from Aircraft"),
                 Lines{"integer:1|text:AB|text:AB|text:C328FFFE|text:'); DROP TABLE "
                       "Aircraft;--|text:%s%n%x%d|text:"});
       EXPECT_EQ(Dump(Out(l, "Lorvex.sqb"),
                      "select length(Hex), Registration, hex(Manufacturer), ICAOTypeCode, Type "
                      "from AircraftData"),
                 Lines{"integer:1048576|text:AB|text:C328FFFE|text:'); DROP TABLE "
                       "Aircraft;--|text:%s%n%x%d"});
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select FlightId, length(Callsign), Notes from Flights"),
                 Lines{"integer:1|integer:1048576|text:'); DROP TABLE Flights;--%s%n"});
     },
     true},

    {"PathsWithNonAsciiCharactersBlanksAndApostrophes",
     [](Layout& l) {
       l.source = l.work + "/vols d\xC3\xA9j\xC3\xA0 faits/journal d'\xC3\xA9t\xC3\xA9.sqb";
       l.folder = l.work +
                  "/\xC3\xA9"
                  "cran radar 'n\xC2\xB0"
                  "2'";
       fs::create_directory(fs::path(l.source).parent_path());
       fs::create_directory(l.folder);
       MakeTwoAircraftSource(l.source);
       return nullptr;
     },
     false,
     nullptr,
     {kStart + "Connected to InFile\nValid db = true\nValid db ok\nFile Outpath OK: {folder}\n",
      "\nCreating Aircraft table\nGot 2 lines\n", kRunToTheEnd[0]},
     {},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select ModeS from Aircraft"),
                 (Lines{"text:400123", "text:4CA2D1"}));
     },
     true},

    {"FolderWhoseNameIsARegularFile",
     TwoAircraftSource([](Layout& l) {
       fs::remove(l.folder);
       WriteFile(l.folder, "not a folder");
     }),
     false,
     nullptr,
     {"File Outpath OK: {folder}\nCouldnt open Qarx Outputfile\nCouldnt open Lorvex Outputfile\n",
      kRunToTheEnd[0]},
     {kCannotOpenBox, kCannotOpenBox, kUninitialisedBox, kUninitialisedBox},
     [](const Layout& l) { EXPECT_EQ(ReadFile(l.folder), "not a folder"); }},

    {"FolderNotWritable",
     TwoAircraftSource([](Layout& l) { fs::permissions(l.folder, fs::perms(0555)); }),
     true,
     [](const Layout& l) { return CannotCreateFileIn(l.folder); },
     {"File Outpath OK: {folder}\nCouldnt open Qarx Outputfile\nCouldnt open Lorvex Outputfile\n",
      kRunToTheEnd[0]},
     {kCannotOpenBox, kCannotOpenBox, kUninitialisedBox, kUninitialisedBox},
     ExpectFolderEmpty},

    {"FolderNotWritableHoldingWritableOutputs",
     TwoAircraftSource([](Layout& l) {
       MakeEarlierOutputs(l);
       fs::permissions(Out(l, "Qarx.sqb"), fs::perms(0666));
       fs::permissions(Out(l, "Lorvex.sqb"), fs::perms(0666));
       fs::permissions(l.folder, fs::perms(0555));
     }),
     true,
     [](const Layout& l) {
       return CannotCreateFileIn(l.folder) && !CannotWrite(Out(l, "Qarx.sqb"));
     },
     {"File Outpath OK: {folder}\n"
      "Could not back up Qarx.sqb, so it was left unchanged and not rebuilt.\n"
      "Could not back up Lorvex.sqb, so it was left unchanged and not rebuilt.\n"
      "\nDisplaying the input table headers\n",
      kRunToTheEnd[0]},
     {"Message \"Message\" \"Could not back up Qarx.sqb, so it was left unchanged and not "
      "rebuilt.\"",
      "Message \"Message\" \"Could not back up Lorvex.sqb, so it was left unchanged and not "
      "rebuilt.\""},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select * from Old"), Lines{"text:years of work"});
       EXPECT_FALSE(fs::exists(Out(l, "Qarx_Backup.sqb")));
     }},

    {"ReadOnlyOutputFiles",
     TwoAircraftSource([](Layout& l) {
       MakeEarlierOutputs(l);
       fs::permissions(Out(l, "Qarx.sqb"), fs::perms(0444));
       fs::permissions(Out(l, "Lorvex.sqb"), fs::perms(0444));
     }),
     true,
     [](const Layout& l) {
       return CannotWrite(Out(l, "Qarx.sqb")) && CannotWrite(Out(l, "Lorvex.sqb"));
     },
     {"File Outpath OK: {folder}\nCopies backup file Qarx.sqb\nCopied backup file Lorvex.sqb\n"
      "\nDisplaying the input table headers\n",
      // Each preparation stops at its first statement that meets the file's fault.
      "SQL Warning: attempt to write a readonly database\nThe AircraftData table of Lorvex.sqb "
      "was not begun, because the file could not be written to.\n",
      "SQL Warning: attempt to write a readonly database\nThe Aircraft, Flights and Sessions "
      "tables of Qarx.sqb were not begun, because the file could not be written to.\n",
      std::string("Deleting output handler\n") + kReadOnlyOutputsPutBack + "\n" +
          "Deleting input handler\n" + kEndLines},
     {kBackupBox, std::string("Message \"Message\" \"") + kReadOnlyOutputsPutBack + "\""},
     [](const Layout& l) {
       EXPECT_EQ(Dump(Out(l, "Qarx.sqb"), "select * from Old"), Lines{"text:years of work"});
     }},

    {"RunLogNameTakenByAFolder",
     TwoAircraftSource([](Layout& l) { fs::create_directory(l.work + "/Zendrik_Log.txt"); }),
     false,
     nullptr,
     {},
     {kLogBox},
     ExpectFolderEmpty},

    {"WorkingFolderNotWritable",
     TwoAircraftSource([](Layout& l) { fs::permissions(l.work, fs::perms(0555)); }),
     true,
     [](const Layout& l) { return CannotCreateFileIn(l.work); },
     {},
     {kLogBox},
     ExpectFolderEmpty},
};

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {
 protected:
  BadInputTest() {
    layout_.work = dir_.path().string();
    fs::create_directory(layout_.work + "/source");
    fs::create_directory(layout_.work + "/display");
    fs::create_directory(layout_.work + "/records");
    layout_.source = layout_.work + "/source/flight log.sqb";
    layout_.folder = layout_.work + "/display";
    layout_.boxes = layout_.work + "/records/boxes.txt";
    if (GetParam().unprivileged) {
      // The unprivileged run must reach every folder; a case then takes away what it tests.
      for (const char* sub : {"", "/source", "/display", "/records"}) {
        fs::permissions(layout_.work + sub, fs::perms(0777));
      }
    }
  }

  ScopedWorkDir dir_;
  Layout layout_;
};

TEST_P(BadInputTest, RunEndsNormallyAndKeepsTheSourceAndEveryEarlierOutput) {
  const BadInputCase& c = GetParam();
  const std::shared_ptr<void> keep_alive = c.setup(layout_);
  const std::string source_folder = fs::path(layout_.source).parent_path().string();
  const auto source_files = FolderFiles(source_folder);
  ASSERT_EQ(source_files.count(fs::path(layout_.source).filename().string()), 1u);
  const auto outputs_before = FolderFiles(layout_.folder);

  const int status = RunInChild([&] {
    if (c.unprivileged && !DropRootPrivileges()) return 4;
    if (c.precondition && !c.precondition(layout_)) return kPreconditionFailed;
    AnsweringDesktop desktop(layout_.source, layout_.folder, layout_.boxes);
    RunImport(desktop);
    std::exit(0);
  });
  ASSERT_NE(status, kPreconditionFailed << 8) << "the case's precondition does not hold here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);

  const std::optional<std::string> log = BytesIfFile(layout_.work + "/Zendrik_Log.txt");
  if (c.log.empty()) {
    EXPECT_FALSE(log.has_value()) << *log;
  } else {
    ASSERT_TRUE(log.has_value());
    Lines parts;
    for (const std::string& part : c.log) parts.push_back(Expand(part, layout_));
    ASSERT_TRUE(HasInOrder(*log, parts));
    EXPECT_EQ(log->substr(log->size() - std::string(kEndLines).size()), kEndLines);
  }

  Lines boxes;
  for (std::string line, text = ReadFile(layout_.boxes); !text.empty();) {
    line = text.substr(0, text.find('\n'));
    text.erase(0, line.size() + 1);
    boxes.push_back(line);
  }
  if (!c.log.empty()) {
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().rfind("Message \"Database Converter\"", 0), 0u) << boxes.front();
    boxes.erase(boxes.begin());
  }
  EXPECT_EQ(boxes, c.boxes);

  if (c.check_outputs) c.check_outputs(layout_);
  if (c.rebuilt_from_source) ExpectOutputsHoldTheReadableSource(layout_.source, layout_.folder);
  EXPECT_EQ(FolderFiles(source_folder), source_files) << "the source's folder changed";
  ExpectEveryChangedOutputBackedUp(layout_.folder, outputs_before);
}

// A source in WAL mode whose last commits are still in its -wal file, as a logging program that
// is still running (or stopped without closing it) leaves it: the run must read those commits and
// still leave the source file and its -wal as they were, not fold one into the other on closing.
TEST(WalModeSourceTest, RunReadsTheWalButLeavesTheSourceAndItsWalAsTheyWere) {
  ScopedWorkDir dir;
  const std::string source = dir.File("flight log.sqb");
  const std::string folder = dir.File("display");
  fs::create_directory(folder);
  MakeTwoAircraftSource(source);
  const int writer = RunInChild([&] {
    sqlite3* db = nullptr;
    sqlite3_open(source.c_str(), &db);
    const int result = sqlite3_exec(db,
                                    "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                    "UPDATE Aircraft SET Registration = 'IN-THE-WAL';",
                                    nullptr, nullptr, nullptr);
    return result == SQLITE_OK ? 0 : 1;  // ends without closing: the -wal stays
  });
  ASSERT_EQ(writer, 0);
  const std::optional<std::string> main_before = BytesIfFile(source);
  const std::optional<std::string> wal_before = BytesIfFile(source + "-wal");
  ASSERT_TRUE(wal_before.has_value() && wal_before->size() > 32) << "no commits in the -wal";

  const int status = RunInChild([&]() -> int {
    AnsweringDesktop desktop(source, folder);
    RunImport(desktop);
    std::exit(0);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(Dump(folder + "/Lorvex.sqb", "select Registration from AircraftData"),
            (Lines{"text:IN-THE-WAL", "text:IN-THE-WAL"}));
  EXPECT_TRUE(BytesIfFile(source) == main_before) << "the source file was written to";
  EXPECT_TRUE(BytesIfFile(source + "-wal") == wal_before) << "the source's -wal changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) {
                           return info.param.name;
                         });

}  // namespace
