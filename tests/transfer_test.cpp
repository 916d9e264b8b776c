// One copy stage on its own: the gauge, how values are quoted and stored, and how
// failing rows and tables are reported.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <tuple>

#include "app/DatabaseHandler.h"
#include "app/ProgressValue.h"
#include "app/TransferTable.h"
#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "schema/TransferStages.h"
#include "tests/FileLayer.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// "Update <from>" to "Update <to>".
Lines UpdatesFromTo(int from, int to) {
  Lines updates;
  for (int value = from; value <= to; ++value) updates.push_back("Update " + std::to_string(value));
  return updates;
}

// Every case runs both ways a stage reads its source: in short read transactions, and in one.
class TransferTest : public ::testing::TestWithParam<SourceReads> {
 protected:
  // Connects both handlers once the source and output files hold what the test needs.
  void Connect() {
    RunSql(source_, "");
    ASSERT_TRUE(input_.ConnectToFile(source_));
    ASSERT_TRUE(output_.ConnectToFile(output_path_));
  }
  void Transfer(StageIndex stage) {
    auto progress = desktop_.OpenProgress({"Creating database", "", 100});
    RunStage(kTransferStages[stage], input_, output_, *progress, GetParam(), log_);
  }
  Lines Updates() const { return desktop_.CallsStartingWith("Update"); }

  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  std::string source_ = dir_.File("source.sqb");
  std::string output_path_ = dir_.File("Qarx.sqb");
  FileSystem files_;
  RunLog log_{files_, desktop_};
  DatabaseHandler input_{desktop_, log_};
  DatabaseHandler output_{desktop_, log_};
};

TEST_P(TransferTest, EmptyResultStillLogsEveryLineAndCommitsWithoutProgress) {
  RunSql(source_, kFlightLogSchema);
  RunSql(output_path_, OutputTableSql("Aircraft"));
  Connect();
  Transfer(kAircraftStage);
  EXPECT_EQ(RunLogText(),
            "Begin Transaction\n\nCreating Aircraft table\nGot 0 lines\n"
            "Wrote 0 lines of 0 items\nEnd of Aircraft table\nCommited data\n");
  EXPECT_TRUE(Updates().empty());
  // The COMMIT ran: a new transaction can begin.
  EXPECT_TRUE(output_.Execute("BEGIN TRANSACTION;"));
}

TEST_P(TransferTest, TableOfAnotherShapeGetsEveryRowsLiteralStatementInTheLog) {
  // Apostrophes anywhere, the first column included, are doubled; a lone one becomes four. The
  // columns take no type, so that the first holds a text.
  RunSql(source_, FlightLogTableWithoutTypes("Aircraft") +
                      "INSERT INTO Aircraft VALUES('''7', NULL, 'a''b''c', '''', 'x\\y;z', "
                      "'line' || char(10) || 'two', CAST(x'E9' AS TEXT), '', ' ', 0);");
  RunSql(output_path_, "CREATE TABLE Aircraft(a, b, c, d, e, f, g, h, i);");
  Connect();
  Transfer(kAircraftStage);
  EXPECT_EQ(RunLogText(),
            "Begin Transaction\n\nCreating Aircraft table\nGot 1 lines\n"
            "From: INSERT INTO Aircraft VALUES('''7','','a''b''c','''','x\\y;z','line\ntwo','\xE9',"
            "'',' ','0');\n"
            "SQL Warning: table Aircraft has 9 columns but 10 values were supplied\n"
            "Wrote 1 lines of 0 items\nEnd of Aircraft table\nCommited data\n");
  EXPECT_EQ(Dump(output_path_, "select count(*) from Aircraft"), Lines{"integer:0"});
}

TEST_P(TransferTest, AircraftDataTableWithoutItsColumnsRefusesEachRowByName) {
  RunSql(source_,
         "CREATE TABLE Aircraft(ModeS, Registration, Manufacturer, ICAOTypeCode, Type);"
         "INSERT INTO Aircraft VALUES('A', 'B', 'C', 'D', 'E');"
         "INSERT INTO Aircraft VALUES('F', 'G', 'H', 'I', 'J');");
  RunSql(output_path_, "CREATE TABLE AircraftData(ID INTEGER PRIMARY KEY, Code TEXT);");
  Connect();
  Transfer(kAircraftDataStage);
  const std::string prefix =
      "From: INSERT INTO AircraftData(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  VALUES(";
  const std::string warning = "SQL Warning: table AircraftData has no column named Hex\n";
  EXPECT_EQ(RunLogText(), "Begin Transaction\n\nCreating AircraftData table\nGot 2 lines\n" +
                              prefix + "'A','B','C','D','E');\n" + warning + prefix +
                              "'F','G','H','I','J');\n" + warning +
                              "Wrote 2 lines\nEnd of AircraftData table\nCommited data\n");
}

TEST_P(TransferTest, RowThatFailsIsLoggedAndMissingWhileTheOthersAreCommitted) {
  RunSql(source_, std::string("CREATE TABLE Sessions(SessionID, StartTime, EndTime);") +
                      "INSERT INTO Sessions VALUES(1, 'a', 'b');"
                      "INSERT INTO Sessions VALUES('x''1', 'c', NULL);"
                      "INSERT INTO Sessions VALUES(1, 'dup', 'e');"
                      "INSERT INTO Sessions VALUES(3, 'f', 'g');");
  RunSql(output_path_, OutputTableSql("Sessions"));
  Connect();
  Transfer(kSessionsStage);
  EXPECT_EQ(RunLogText(),
            "Begin Transaction\n\nCreating Sessions table\nGot 4 lines\n"
            "From: INSERT INTO Sessions VALUES('x''1','c','','');\nSQL Warning: datatype mismatch\n"
            "From: INSERT INTO Sessions VALUES('1','dup','e','');\n"
            "SQL Warning: UNIQUE constraint failed: Sessions.SessionId\n"
            "Wrote 4 lines\nEnd of Sessions table\nCommited data\n");
  EXPECT_EQ(Dump(output_path_, "select * from Sessions"),
            (Lines{"integer:1|text:a|text:b|text:", "integer:3|text:f|text:g|text:"}));
  EXPECT_EQ(Updates(), (Lines{"Update 75", "Update 81", "Update 87", "Update 93"}));
}

// Among many rows, rows that fail go in no more than they would one at a time, and take none of
// their neighbours with them: each is logged where it stands, every other row is stored, and the
// gauge moves through every row once, forwards.
TEST_P(TransferTest, RowsThatFailAmongManyLeaveOnlyThemselvesOut) {
  // Sessions 1 to 200, but for 50 and 51, which take the IDs of 1 and 2; and 150, whose ID is
  // no integer.
  RunSql(source_, "CREATE TABLE Sessions(SessionID, StartTime, EndTime);" +
                      Numbered(1, 200,
                               "INSERT INTO Sessions SELECT CASE i WHEN 50 THEN 1 WHEN 51 "
                               "THEN 2 WHEN 150 THEN 'x' ELSE i END, 's' || i, 'e' FROM c;"));
  RunSql(output_path_, OutputTableSql("Sessions"));
  Connect();
  Transfer(kSessionsStage);
  EXPECT_EQ(
      RunLogText(),
      "Begin Transaction\n\nCreating Sessions table\nGot 200 lines\n"
      "From: INSERT INTO Sessions VALUES('1','s50','e','');\n"
      "SQL Warning: UNIQUE constraint failed: Sessions.SessionId\n"
      "From: INSERT INTO Sessions VALUES('2','s51','e','');\n"
      "SQL Warning: UNIQUE constraint failed: Sessions.SessionId\n"
      "From: INSERT INTO Sessions VALUES('x','s150','e','');\nSQL Warning: datatype mismatch\n"
      "Wrote 200 lines\nEnd of Sessions table\nCommited data\n");
  Lines stored;
  for (int session = 1; session <= 200; ++session) {
    if (session == 50 || session == 51 || session == 150) continue;
    stored.push_back("integer:" + std::to_string(session) + "|text:s" + std::to_string(session) +
                     "|text:e|text:");
  }
  EXPECT_EQ(Dump(output_path_, "select * from Sessions order by SessionId"), stored);
  // The stage's quarter from 75 over 200 rows: eight rows to a value, each value once.
  EXPECT_EQ(Updates(), UpdatesFromTo(75, 99));
}

// Counts the temporary files the engine opens.
class TemporaryFiles : public FileLayer {
 public:
  TemporaryFiles() : FileLayer("zendrik-temporary-files") {}
  int opened() const { return opened_; }

 protected:
  bool Watches(const char* path) override {
    if (path == nullptr) ++opened_;
    return false;
  }

 private:
  int opened_ = 0;
};

// A group of rows that lands all over the table the stage has written so far (here each row of it
// on a page of its own: the flights come in no order of their IDs) keeps what would undo it in
// memory: on a disk with no room for a temporary file, the rows go in all the same.
TEST_P(TransferTest, RowsInNoOrderGoInWithoutATemporaryFile) {
  RunSql(source_,
         kFlightLogSchema + Numbered(1, 20000,
                                     "INSERT INTO Flights(FlightID, UserNotes) "
                                     "SELECT i * 7919 % 20011, printf('%0300d', i) FROM c;"));
  RunSql(output_path_, OutputTableSql("Flights"));
  TemporaryFiles temporary;
  Connect();
  Transfer(kFlightsStage);
  EXPECT_EQ(temporary.opened(), 0);
  EXPECT_EQ(Dump(output_path_, "select count(*), sum(length(Notes)) from Flights"),
            Lines{"integer:20000|integer:6000000"});
}

// Counts the reads of the one output file.
class OutputReads : public FileLayer {
 public:
  OutputReads() : FileLayer("zendrik-output-reads") {}
  int reads() const { return reads_; }

 protected:
  bool Watches(const char* path) override {
    const std::string name = path == nullptr ? "" : path;
    const std::string output = "/Qarx.sqb";
    return name.size() >= output.size() &&
           name.compare(name.size() - output.size(), output.size(), output) == 0;
  }
  int Read(sqlite3_file* file, void* data, int amount, long long offset) override {
    ++reads_;
    return FileLayer::Read(file, data, amount, offset);
  }

 private:
  std::atomic<int> reads_{0};
};

// A flight log with an index that holds every column read, narrower than the table, is read in
// that index's order, here the callsigns' (random): the flights land all over an output table of
// some 7 MB, more than the engine's usual cache of 2 MB holds. The stage keeps the table in memory
// rather than write pages out to make room and read them back for later rows, and lets the
// memory go when it ends.
TEST_P(TransferTest, RowsInAnIndexsOrderAreNotReadBackFromTheOutput) {
  // Flights of another shape on purpose: FlightID is the row id, and the table holds columns the
  // stage does not read, so that an index of every column it reads is narrower than the table.
  RunSql(source_,
         "CREATE TABLE Flights(FlightID INTEGER PRIMARY KEY, SessionID, AircraftID, StartTime, "
         "EndTime, Callsign, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, "
         "LastLon, FirstGroundSpeed, LastGroundSpeed, FirstAltitude, LastAltitude, "
         "FirstVerticalRate, LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, LastSquawk, "
         "HadAlert, HadEmergency, HadSPI, UserNotes, NumPosMsgRec, NumADSBMsgRec, "
         "NumModeSMsgRec, NumIDMsgRec);" +
             Numbered(1, 20000,
                      "INSERT INTO Flights(FlightID, Callsign, UserNotes) "
                      "SELECT i, hex(randomblob(8)), printf('%0300d', i) FROM c;") +
             "CREATE INDEX Everything ON Flights(Callsign, FlightID, SessionID, AircraftID, "
             "StartTime, EndTime, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, "
             "LastLon, FirstGroundSpeed, LastGroundSpeed, FirstAltitude, LastAltitude, "
             "FirstVerticalRate, LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, "
             "LastSquawk, HadAlert, HadEmergency, HadSPI, UserNotes);");
  RunSql(output_path_, OutputTableSql("Flights"));
  OutputReads output_reads;
  Connect();
  Transfer(kFlightsStage);
  // Beginning the transaction reads the file's header; nothing else is read.
  EXPECT_LT(output_reads.reads(), 10);
  // Back to the usual 2,000 KiB of pages.
  EXPECT_EQ(output_.FirstValue("PRAGMA cache_size;"), "-2000");
  EXPECT_EQ(Dump(output_path_, "select count(*), sum(length(Notes)) from Flights"),
            Lines{"integer:20000|integer:6000000"});
  // Connections opened through the layer are closed before it goes.
  input_.TakeBack(Connection());
  output_.TakeBack(Connection());
}

// Every kind of text a flight log may hold, stored by the stage exactly as the same text quoted
// in a literal INSERT statement is stored: the column's affinity alone decides.
TEST_P(TransferTest, ValuesAreStoredAsTheirQuotedLiteralsWouldBe) {
  const Lines values = {"",
                        "0",
                        "1",
                        "-1",
                        "+5",
                        "1.0",
                        ".5",
                        "5.",
                        "1e3",
                        "1E-2",
                        " 12 ",
                        "12abc",
                        "0x10",
                        "9223372036854775807",
                        "9223372036854775808",
                        "3.141592653589793",
                        "51.4775",
                        "1,5",
                        "NaN",
                        "inf",
                        "2019-07-14 18:03:22",
                        "'",
                        "a'b",
                        "\xFF\xFE",
                        "\xC3\xA9",
                        "NULL",
                        "x'00'",
                        "--",
                        "'); DROP TABLE Flights;--",
                        "%s%n"};
  // The source's columns take no type, so that each holds the text as it is given.
  std::string source_sql = FlightLogTableWithoutTypes("Flights");
  std::string reference_sql = OutputTableSql("Flights");
  // Each value twice: the first 32 rows go in as one group, the others one by one.
  const size_t rows = 2 * values.size();
  for (size_t row = 0; row < rows; ++row) {
    std::string quoted;
    for (char c : values[row % values.size()]) {
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    std::string literals = "'" + std::to_string(row + 1) + "'";
    for (int column = 1; column < 26; ++column) literals += ",'" + quoted + "'";
    source_sql += "INSERT INTO Flights VALUES(" + literals + ");";
    reference_sql += "INSERT INTO Flights VALUES(" + literals + ");";
  }
  RunSql(source_, source_sql);
  RunSql(output_path_, OutputTableSql("Flights"));
  const std::string reference = dir_.File("reference.sqb");
  RunSql(reference, reference_sql);
  Connect();
  Transfer(kFlightsStage);
  EXPECT_EQ(Dump(output_path_, "select * from Flights"), Dump(reference, "select * from Flights"));
  EXPECT_EQ(Dump(output_path_, "select count(*) from Flights"),
            Lines{"integer:" + std::to_string(rows)});
}

// What one stage shows of its rows: the gauge value of each row, and the gauge's updates, each
// only when the value moves (the dialog repaints on every update).
struct GaugeCase {
  const char* name;
  StageIndex stage;
  uint32_t rows;
  std::vector<int> gauge;  // each row's value, when listed
  Lines calls;             // "Update <value>", in order
  std::string log;         // the stage's lines up to its last, "Commited data"
};
void PrintTo(const GaugeCase& test, std::ostream* out) { *out << test.name; }

// The stage's output table, and how its source rows are made from the numbers "c(i)".
struct StageTable {
  const char* output_table;
  const char* fill;
};
const StageTable kStageTables[] = {
    {"AircraftData", "INSERT INTO Aircraft(AircraftID, ModeS) SELECT i, printf('%06X', i) FROM c;"},
    {"Aircraft", "INSERT INTO Aircraft(AircraftID) SELECT i FROM c;"},
    {"Flights", "INSERT INTO Flights(FlightID) SELECT i FROM c;"},
    {"Sessions", "INSERT INTO Sessions(SessionID) SELECT i FROM c;"}};

// Each value from `from` to `to` on four rows in turn.
std::vector<int> FourRowsEach(int from, int to) {
  std::vector<int> values;
  for (int value = from; value <= to; ++value) values.insert(values.end(), 4, value);
  return values;
}

const GaugeCase kGaugeCases[] = {
    {"OneFlightShowsTheBase",
     kFlightsStage,
     1,
     {50},
     Lines{"Update 50"},
     "\nCreating Flights table\nGot 1 lines\nWrote 1 lines\nEnd of Flights table\n"},
    {"ThreeSessions",
     kSessionsStage,
     3,
     {75, 83, 91},
     Lines{"Update 75", "Update 83", "Update 91"},
     "\nCreating Sessions table\nGot 3 lines\nWrote 3 lines\nEnd of Sessions table\n"},
    {"SevenAircraft",
     kAircraftStage,
     7,
     {25, 28, 32, 35, 39, 42, 46},
     Lines{"Update 25", "Update 28", "Update 32", "Update 35", "Update 39", "Update 42",
           "Update 46"},
     "\nCreating Aircraft table\nGot 7 lines\nWrote 7 lines of 6 items\nEnd of Aircraft table\n"},
    {"HundredAircraftDataRowsFourToAValue", kAircraftDataStage, 100, FourRowsEach(0, 24),
     UpdatesFromTo(0, 24),
     "\nCreating AircraftData table\nGot 100 lines\nWrote 100 lines\n"
     "End of AircraftData table\n"},
    {"TenThousandAndOneAircraftUpdateOncePerValue",
     kAircraftStage,
     10001,
     {},
     UpdatesFromTo(25, 49),
     "\nCreating Aircraft table\nGot 10001 lines\nWrote 10001 lines of 10000 items\n"
     "End of Aircraft table\n"},
};

class StageGaugeTest : public ::testing::TestWithParam<std::tuple<GaugeCase, SourceReads>> {};

TEST_P(StageGaugeTest, GaugeMovesThroughTheStagesQuarter) {
  const auto& [test, copy] = GetParam();
  const TransferStage& stage = kTransferStages[test.stage];
  const StageTable& table = kStageTables[test.stage];
  ASSERT_TRUE(test.gauge.empty() || test.gauge.size() == test.rows);
  for (uint32_t row = 0; row < test.gauge.size(); ++row) {
    EXPECT_EQ(ProgressValue(row, test.rows, stage.progress_base), test.gauge[row]) << "row " << row;
  }

  ScopedWorkDir dir;
  ScriptedDesktop desktop;
  const std::string source = dir.File("source.sqb");
  const std::string output_path = dir.File("output.sqb");
  RunSql(source, kFlightLogSchema + Numbered(1, test.rows, table.fill));
  RunSql(output_path, OutputTableSql(table.output_table));
  {
    FileSystem files;
    RunLog log(files, desktop);
    DatabaseHandler input(desktop, log);
    DatabaseHandler output(desktop, log);
    ASSERT_TRUE(input.ConnectToFile(source));
    ASSERT_TRUE(output.ConnectToFile(output_path));
    auto progress = desktop.OpenProgress({"Creating database", "", 100});
    RunStage(stage, input, output, *progress, copy, log);
  }

  EXPECT_EQ(desktop.CallsStartingWith("Update"), test.calls);
  EXPECT_TRUE(HasInOrder(RunLogText(), {test.log + "Commited data\n"}));
  EXPECT_EQ(Dump(output_path, std::string("select count(*) from ") + table.output_table),
            Lines{"integer:" + std::to_string(test.rows)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StageGaugeTest,
    ::testing::Combine(::testing::ValuesIn(kGaugeCases),
                       ::testing::Values(SourceReads::kShortTransactions,
                                         SourceReads::kOneTransaction)),
    [](const ::testing::TestParamInfo<std::tuple<GaugeCase, SourceReads>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == SourceReads::kOneTransaction ? "_OneTransaction"
                                                                      : "_ShortTransactions");
    });

// A stage read in short transactions, its integers bound as they are where they store the same,
// must look exactly as the copy of the same rows read in one transaction: the same calls on the
// desktop (gauge values, in order), the same log, and the same bytes and storage classes in the
// output.
struct SameAsOneTransactionCase {
  const char* name;
  StageIndex stage;
  std::string source_sql;
  const char* output_table;
  std::string output_sql;
};
void PrintTo(const SameAsOneTransactionCase& test, std::ostream* out) { *out << test.name; }

struct StageOutcome {
  Lines calls;
  std::string log;
  Lines rows;
  bool logger_committed_at_first_row = false;
};

// Every row of `table` with each value's storage class and bytes, so that a text is compared
// past a zero byte in it, and the table's AUTOINCREMENT counter.
Lines ExactRows(const std::string& path, const std::string& table) {
  std::string values;
  for (const std::string& column :
       Dump(path, "SELECT name FROM pragma_table_info('" + table + "')")) {
    const std::string name = "\"" + column.substr(column.find(':') + 1) + "\"";
    values += (values.empty() ? "" : "||'|'||") + ("typeof(" + name + ")||':'||hex(" + name + ")");
  }
  Lines rows = Dump(path, "SELECT rowid, " + values + " FROM \"" + table + "\" ORDER BY rowid");
  const Lines sequence =
      HasTable(path, "sqlite_sequence") ? Dump(path, "SELECT * FROM sqlite_sequence") : Lines{};
  rows.insert(rows.end(), sequence.begin(), sequence.end());
  return rows;
}

StageOutcome RunStage(const SameAsOneTransactionCase& test, SourceReads copy) {
  ScopedWorkDir dir;
  ScriptedDesktop desktop;
  const std::string source = dir.File("source.sqb");
  const std::string output_path = dir.File("output.sqb");
  RunSql(source, test.source_sql);
  RunSql(output_path, test.output_sql);
  StageOutcome outcome;
  {
    FileSystem files;
    RunLog log(files, desktop);
    DatabaseHandler input(desktop, log);
    DatabaseHandler output(desktop, log);
    EXPECT_TRUE(input.ConnectToFile(source));
    EXPECT_TRUE(output.ConnectToFile(output_path));
    // As the run does: the logging program may be committing while the flight log is read.
    input.WaitWhenBusy(5000);
    // Read in one transaction, the flight log keeps out its logging program's commits; read in
    // short ones, it lets them through.
    desktop.OnNextUpdate(
        [&] { outcome.logger_committed_at_first_row = CommitBeside(source, 500); });
    auto progress = desktop.OpenProgress({"Creating database", "", 100});
    RunStage(kTransferStages[test.stage], input, output, *progress, copy, log);
  }
  outcome.calls = desktop.calls();
  outcome.log = RunLogText();
  outcome.rows = ExactRows(output_path, test.output_table);
  return outcome;
}

class SameAsOneTransactionTest : public ::testing::TestWithParam<SameAsOneTransactionCase> {};

TEST_P(SameAsOneTransactionTest, ShortReadsCopyLooksExactlyAsTheOneTransactionCopy) {
  const StageOutcome one_transaction = RunStage(GetParam(), SourceReads::kOneTransaction);
  const StageOutcome short_reads = RunStage(GetParam(), SourceReads::kShortTransactions);
  EXPECT_TRUE(short_reads.logger_committed_at_first_row)
      << "the stage was not read in short transactions";
  EXPECT_FALSE(one_transaction.logger_committed_at_first_row);
  EXPECT_EQ(short_reads.calls, one_transaction.calls);
  EXPECT_EQ(short_reads.log, one_transaction.log);
  EXPECT_EQ(short_reads.rows, one_transaction.rows);
  EXPECT_GT(one_transaction.rows.size(), 12000u);
}

// 12,345 sessions, so that the reader hands over many batches; `row_7001` is the value list of the
// row with SessionID 7001.
std::string SessionsWith(const std::string& row_7001) {
  return "CREATE TABLE Sessions(SessionID, StartTime, EndTime);" +
         Numbered(1, 12345, "INSERT INTO Sessions SELECT i, 's' || i, i * 0.5 FROM c;") +
         "UPDATE Sessions SET (SessionID, StartTime, EndTime) = (" + row_7001 +
         ") WHERE SessionID = 7001;";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameAsOneTransactionTest,
    ::testing::Values(
        // Every storage class the source may hold, as the engine's own text forms.
        // The source's columns take no type, so that each holds the storage class it is given.
        SameAsOneTransactionCase{
            "EveryKindOfValue", kFlightsStage,
            FlightLogTableWithoutTypes("Flights") +
                Numbered(1, 12345,
                         "INSERT INTO Flights SELECT i, i % 7, NULL, '2019-07-14 18:03:22', "
                         "x'61e962', 'BAW' || i, i % 2 = 0, 1e300, 51.4775 + i * 1e-7, -0.0, "
                         "0.1, 3.0, 1.0 / 3, 9223372036854775807, -9223372036854775808, "
                         "' 12 ', '12abc', '0x10', 'NaN', 4.5e-308, x'', '', 'a''b', "
                         "CAST(x'ff' AS TEXT), 1.5, 'notes ' || i FROM c;"),
            "Flights", OutputTableSql("Flights")},
        // Either copy reads a text only up to a zero byte in it.
        SameAsOneTransactionCase{"ZeroByteInATextPastTheFirstBatches", kSessionsStage,
                                 SessionsWith("7001, 'a' || char(0) || 'b', x'0062'"), "Sessions",
                                 OutputTableSql("Sessions")},
        SameAsOneTransactionCase{"RowThatFailsToGoInPastTheFirstBatches", kSessionsStage,
                                 SessionsWith("1, 'dup', 'e'"), "Sessions",
                                 OutputTableSql("Sessions")},
        // After an earlier run: the IDs go on from the table's counter, also past a row with a
        // zero byte in a text.
        SameAsOneTransactionCase{
            "AircraftDataAfterAnEarlierRun", kAircraftDataStage,
            "CREATE TABLE Aircraft(ModeS, Registration, Manufacturer, ICAOTypeCode, Type);" +
                Numbered(1, 12345,
                         "INSERT INTO Aircraft SELECT printf('%06X', i), 'G-' || i, NULL, "
                         "i * 2, CASE i WHEN 9000 THEN 'x' || char(0) ELSE 'T' END FROM c;"),
            "AircraftData",
            OutputTableSql("AircraftData") +
                Numbered(1, 40, "INSERT INTO AircraftData(Hex) SELECT i FROM c;") +
                "DELETE FROM AircraftData WHERE ID > 30;"}),
    [](const ::testing::TestParamInfo<SameAsOneTransactionCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(BothReads, TransferTest,
                         ::testing::Values(SourceReads::kShortTransactions,
                                           SourceReads::kOneTransaction),
                         [](const ::testing::TestParamInfo<SourceReads>& info) {
                           return info.param == SourceReads::kOneTransaction ? "OneTransaction"
                                                                             : "ShortTransactions";
                         });

}  // namespace
