// What each stage states of its query (it reads each row of its table on its own, in row id
// order), held against the engine: on a flight log without indexes the engine scans the table
// alone, and the stream reads it range by range with the same rows in the same order; where an
// index holds every column the query reads, the engine scans that index instead, in its own
// order (where the index is the smaller), and the stream reads in one transaction, still giving
// the engine's rows and order; an index that holds only some of them changes neither.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/QueryStream.h"
#include "schema/TransferStages.h"
#include "tests/SourceFixture.h"
#include "tests/StreamRows.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

enum class Indexed {
  kNone,         // the logging program's tables as they are
  kSomeColumns,  // an index on the query's first column only
  kEveryColumn,  // an index that holds every column the query reads
};

struct Read {
  Lines plan;  // the engine's plan for the query, one line per table read
  Lines rows;  // the rows, in order, each value as its text
  bool short_reads = false;
};

class StageReadsTest : public ::testing::TestWithParam<std::tuple<StageIndex, Indexed>> {
 protected:
  const TransferStage& Stage() const { return kTransferStages[std::get<0>(GetParam())]; }

  // The query's columns, as the engine names them.
  std::vector<std::string> QueryColumns(Connection& source) {
    Statement query;
    EXPECT_TRUE(source.Prepare(Stage().source_query, query).Done());
    std::vector<std::string> columns;
    for (int column = 0; column < query.ColumnCount(); ++column) {
      columns.emplace_back(query.ColumnName(column));
    }
    return columns;
  }

  // The query read whole in one statement, as the engine plans it.
  Read Whole(Connection& source) {
    Read read;
    Statement plan;
    EXPECT_TRUE(
        source.Prepare(std::string("EXPLAIN QUERY PLAN ") + Stage().source_query, plan).Done());
    while (plan.StepToRow()) read.plan.emplace_back(plan.ColumnText(3));
    Statement query;
    EXPECT_TRUE(source.Prepare(Stage().source_query, query).Done());
    while (query.StepToRow()) read.rows.push_back(RowOf(query));
    return read;
  }

  // The query read by a stream told what the stage states; the stream hands `source` back.
  Read Streamed(Connection& source) {
    Read read;
    QueryStream stream(std::move(source), Stage().source_query,
                       std::string("\"") + Stage().source_table + "\"",
                       SourceReads::kShortTransactions);
    EXPECT_EQ(stream.Count(), 3000u);
    read.short_reads = stream.ReadsInShortTransactions();
    while (NextRow(stream)) {
      std::string row;
      for (int column = 0; column < stream.ColumnCount(); ++column) {
        row += std::string(column == 0 ? "" : "|") + ColumnText(stream, column);
      }
      read.rows.push_back(row);
    }
    source = stream.HandBack();
    return read;
  }

  static std::string RowOf(const Statement& query) {
    std::string row;
    for (int column = 0; column < query.ColumnCount(); ++column) {
      row += std::string(column == 0 ? "" : "|") + query.ColumnText(column);
    }
    return row;
  }

  ScopedWorkDir dir_;
  std::string path_ = dir_.File("flight log.sqb");
};

TEST_P(StageReadsTest, WhatTheStageStatesOfItsQueryHoldsForTheEngine) {
  const Indexed indexed = std::get<1>(GetParam());
  // Rows whose texts run in another order than their ids, so an index's order shows.
  RunSql(path_, std::string("BEGIN;") + GeneratedFlightLog(3000) +
                    "UPDATE Aircraft SET ModeS = printf('%06X', (AircraftID * 7919) % 3001);"
                    "INSERT INTO Aircraft(AircraftID, ModeS) SELECT 300 + rowid, "
                    "printf('Z%05d', rowid) FROM Flights WHERE rowid <= 2700;"
                    "INSERT INTO Sessions(SessionID, StartTime) SELECT 20 + rowid, "
                    "printf('%05d', (rowid * 7919) % 3001) FROM Flights WHERE rowid <= 2980;"
                    "COMMIT;");
  Connection source;
  ASSERT_TRUE(source.Open(path_).Done());
  const std::vector<std::string> columns = QueryColumns(source);
  if (indexed != Indexed::kNone) {
    std::string list;
    for (size_t i = 0; i < (indexed == Indexed::kEveryColumn ? columns.size() : 1); ++i) {
      list += (i == 0 ? "" : ", ") + columns[i];
    }
    ASSERT_TRUE(source
                    .Execute(std::string("CREATE INDEX Extra ON ") + Stage().source_table + "(" +
                             list + "); ANALYZE;")
                    .Done());
  }

  const Read whole = Whole(source);
  const Read streamed = Streamed(source);
  ASSERT_EQ(whole.rows.size(), 3000u);
  EXPECT_EQ(streamed.rows, whole.rows) << "the stream's rows are not the query's, in its order";
  const bool index_scanned =
      whole.plan.size() == 1 && whole.plan[0].find("COVERING INDEX Extra") != std::string::npos;
  if (indexed == Indexed::kEveryColumn) {
    // The engine scans the index where it is smaller than the table (the query reads only some
    // of the table's columns); the stream reads in one transaction either way.
    std::string table_columns;
    ASSERT_TRUE(source
                    .Run(std::string("SELECT count(*) FROM pragma_table_info('") +
                             Stage().source_table + "')",
                         &table_columns)
                    .Done());
    if (columns.size() < std::stoul(table_columns)) {
      EXPECT_TRUE(index_scanned) << "the engine did not scan the index: " << whole.plan.at(0);
    }
    EXPECT_FALSE(streamed.short_reads);
  } else {
    // The engine reads the table alone, in row id order: what the stage states.
    EXPECT_EQ(whole.plan, Lines{std::string("SCAN ") + Stage().source_table});
    EXPECT_TRUE(streamed.short_reads);
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<StageIndex, Indexed>>& info) {
  static const char* const kStages[] = {"AircraftData", "Aircraft", "Flights", "Sessions"};
  static const char* const kIndexed[] = {"NoIndex", "IndexOnOneColumn", "IndexOnEveryColumn"};
  return std::string(kStages[std::get<0>(info.param)]) +
         kIndexed[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Stages, StageReadsTest,
                         ::testing::Combine(::testing::Values(kAircraftDataStage, kAircraftStage,
                                                              kFlightsStage, kSessionsStage),
                                            ::testing::Values(Indexed::kNone, Indexed::kSomeColumns,
                                                              Indexed::kEveryColumn)),
                         CaseName);

}  // namespace
