// One copy stage on its own: progress, yields, how values are quoted and stored, and how failing
// rows and tables are reported.
#include <gtest/gtest.h>

#include "app/RunLog.h"
#include "app/TransferTable.h"
#include "db/DatabaseHandler.h"
#include "schema/TransferStages.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

const char kAircraftTable[] =
    "CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime, "
    "LastModified datetime, ModeS varchar(6), Country varchar(24), Registration varchar(20), "
    "Manufacturer varchar(60), ICAOTypeCode varchar(10), Type varchar(40), Interested boolean);";

std::string Numbers(int rows, const std::string& select) {
  return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT " +
         std::to_string(rows) + ") " + select;
}

// Every case runs both ways a stage copies: inside the engine (where it can) and row by row.
class TransferTest : public ::testing::TestWithParam<SourceCopy> {
 protected:
  TransferTest() { SetLogDesktop(&desktop_); }
  ~TransferTest() override { SetLogDesktop(nullptr); }

  // Connects both handlers once the source and output files hold what the test needs.
  void Connect() {
    RunSql(source_, "");
    ASSERT_TRUE(input_.ConnectToFile(source_));
    ASSERT_TRUE(output_.ConnectToFile(output_path_));
  }
  void Transfer(StageIndex stage) {
    auto progress = desktop_.OpenProgress({"Creating database", "", 100});
    TransferTable(kTransferStages[stage], input_, output_, *progress, desktop_, GetParam());
  }
  Lines Updates() const { return desktop_.CallsStartingWith("Update"); }

  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  std::string source_ = dir_.File("source.sqb");
  std::string output_path_ = dir_.File("Qarx.sqb");
  DatabaseHandler input_{desktop_};
  DatabaseHandler output_{desktop_};
};

TEST_P(TransferTest, AircraftDataStageMovesThroughItsQuarterAndYieldsOnEveryRow) {
  RunSql(source_, "CREATE TABLE Aircraft(ModeS, Registration, Manufacturer, ICAOTypeCode, Type);" +
                      Numbers(100, "INSERT INTO Aircraft SELECT i, 'R', 'M', 'I', 'T' FROM c;"));
  RunSql(output_path_,
         "CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, "
         "Registration TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);");
  Connect();
  output_.Execute("BEGIN TRANSACTION;");
  Transfer(kAircraftDataStage);
  Lines expected;
  for (int value = 0; value <= 24; ++value) expected.push_back("Update " + std::to_string(value));
  EXPECT_EQ(Updates(), expected);
  EXPECT_EQ(desktop_.safe_yields(), 1);
  EXPECT_EQ(desktop_.app_yields(), 101);
  EXPECT_EQ(RunLogText(),
            "\nCreating AircraftData table\nGot 100 lines\nWrote 100 lines\n"
            "End of AircraftData table\nCommited data\n");
  EXPECT_EQ(Dump(output_path_, "select count(*), min(ID), max(ID) from AircraftData"),
            Lines{"integer:100|integer:1|integer:100"});
}

TEST_P(TransferTest, StagesYieldSafelyAtRowsZero5000And10000Only) {
  RunSql(source_, std::string(kAircraftTable) +
                      Numbers(10001, "INSERT INTO Aircraft(AircraftID) SELECT i FROM c;"));
  RunSql(output_path_, kAircraftTable);
  Connect();
  Transfer(kAircraftStage);
  Lines expected;
  const auto updates = [&expected](int from, int to) {
    for (int value = from; value <= to; ++value)
      expected.push_back("Update " + std::to_string(value));
  };
  const auto yield = [&expected] { expected.insert(expected.end(), {"SafeYield", "AppYield"}); };
  updates(25, 25);  // row 0
  yield();
  updates(26, 37);  // row 5000 shows 37
  yield();
  updates(38, 49);  // row 10000 shows 49
  yield();
  Lines seen;
  for (const std::string& call : desktop_.calls()) {
    if (call.rfind("Update", 0) == 0 || call.find("Yield") != std::string::npos)
      seen.push_back(call);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_NE(RunLogText().find("Got 10001 lines\nWrote 10001 lines of 10000 items\n"),
            std::string::npos);
  EXPECT_EQ(Dump(output_path_, "select count(*) from Aircraft"), Lines{"integer:10001"});
}

TEST_P(TransferTest, EmptyResultStillLogsEveryLineAndCommitsWithoutProgressOrYields) {
  RunSql(source_, kAircraftTable);
  RunSql(output_path_, kAircraftTable);
  Connect();
  Transfer(kAircraftStage);
  EXPECT_EQ(RunLogText(),
            "Begin Transaction\n\nCreating Aircraft table\nGot 0 lines\n"
            "Wrote 0 lines of 0 items\nEnd of Aircraft table\nCommited data\n");
  EXPECT_TRUE(Updates().empty());
  EXPECT_EQ(desktop_.safe_yields(), 0);
  // The COMMIT ran: a new transaction can begin.
  EXPECT_TRUE(output_.Execute("BEGIN TRANSACTION;"));
}

TEST_P(TransferTest, TableOfAnotherShapeGetsEveryRowsLiteralStatementInTheLog) {
  // Apostrophes anywhere, the first column included, are doubled; a lone one becomes four.
  RunSql(source_,
         "CREATE TABLE Aircraft(AircraftID, FirstCreated, LastModified, ModeS, Country, "
         "Registration, Manufacturer, ICAOTypeCode, Type, Interested);"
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
  output_.Execute("BEGIN TRANSACTION;");
  Transfer(kAircraftDataStage);
  const std::string prefix =
      "From: INSERT INTO AircraftData(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  VALUES(";
  const std::string warning = "SQL Warning: table AircraftData has no column named Hex\n";
  EXPECT_EQ(RunLogText(), "\nCreating AircraftData table\nGot 2 lines\n" + prefix +
                              "'A','B','C','D','E');\n" + warning + prefix +
                              "'F','G','H','I','J');\n" + warning +
                              "Wrote 2 lines\nEnd of AircraftData table\nCommited data\n");
}

TEST_P(TransferTest, RowThatFailsIsLoggedAndMissingWhileTheOthersAreCommitted) {
  RunSql(source_, std::string("CREATE TABLE Sessions(SessionID, StartTime, EndTime);") +
                      "INSERT INTO Sessions VALUES(1, 'a', 'b');"
                      "INSERT INTO Sessions VALUES('x''1', 'c', NULL);"
                      "INSERT INTO Sessions VALUES(1, 'dup', 'e');"
                      "INSERT INTO Sessions VALUES(3, 'f', 'g');");
  RunSql(output_path_,
         "CREATE TABLE Sessions (SessionId INTEGER PRIMARY KEY, StartTime datetime, "
         "EndTime datetime, Notes TEXT);");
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
  const char* const kFlightsTable =
      "CREATE TABLE Flights (FlightId integer PRIMARY KEY, SessionId integer, AircraftId integer, "
      "Start datetime, End datetime, Callsign varchar(20), FirstIsOnGround boolean, "
      "LastIsOnGround boolean, FirstLat real, LastLat real, FirstLon real, LastLon real, "
      "FirstGroundSpeed real, LastGroundSpeed real, FirstAltitude integer, LastAltitude integer, "
      "FirstVerticalRate integer, LastVerticalRate integer, FirstTrack real, LastTrack real, "
      "FirstSquawk integer, LastSquawk integer, HadAlert boolean, HadEmergency boolean, "
      "HadSPI boolean, Notes varchar(500));";
  std::string source_sql =
      "CREATE TABLE Flights(FlightID, SessionID, AircraftID, StartTime, EndTime, Callsign, "
      "FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon, FirstGroundSpeed, "
      "LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate, LastVerticalRate, "
      "FirstTrack, LastTrack, FirstSquawk, LastSquawk, HadAlert, HadEmergency, HadSPI, "
      "UserNotes);";
  std::string reference_sql = kFlightsTable;
  for (size_t row = 0; row < values.size(); ++row) {
    std::string quoted;
    for (char c : values[row]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::string literals = "'" + std::to_string(row + 1) + "'";
    for (int column = 1; column < 26; ++column) literals += ",'" + quoted + "'";
    source_sql += "INSERT INTO Flights VALUES(" + literals + ");";
    reference_sql += "INSERT INTO Flights VALUES(" + literals + ");";
  }
  RunSql(source_, source_sql);
  RunSql(output_path_, kFlightsTable);
  const std::string reference = dir_.File("reference.sqb");
  RunSql(reference, reference_sql);
  Connect();
  Transfer(kFlightsStage);
  EXPECT_EQ(Dump(output_path_, "select * from Flights"), Dump(reference, "select * from Flights"));
  EXPECT_EQ(Dump(output_path_, "select count(*) from Flights"),
            Lines{"integer:" + std::to_string(values.size())});
}

INSTANTIATE_TEST_SUITE_P(BothCopies, TransferTest,
                         ::testing::Values(SourceCopy::kInEngineWherePossible,
                                           SourceCopy::kRowByRow),
                         [](const ::testing::TestParamInfo<SourceCopy>& info) {
                           return info.param == SourceCopy::kRowByRow ? "RowByRow" : "InEngine";
                         });

}  // namespace
