// Writes the rows read from the flight log into one output table, a group to a statement where
// they take one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/Next.h"
#include "db/RowBatch.h"
#include "db/Statement.h"
#include "db/ValueText.h"

class DatabaseHandler;
class StageGauge;
struct TransferStage;

// Inserts go through compiled statements with the rows' values bound, texts as text, which the
// column's affinity stores exactly as it would the same text quoted in a literal statement (an
// integer bound as it is only where it stores the same; a real as the engine's own text of it,
// or, where the column reads that text back into a number, as the number the engine reads).
// Where that statement cannot be compiled (a table of another shape, an output that is not open),
// each row goes as its literal statement, so the log shows the same failure for every row as it
// would have. A row that fails is logged by the output's handler as its literal statement.
class RowWriter {
 public:
  // Rows that go in through one statement while none of them fails: each statement run costs the
  // engine a cursor opened on the table and a descent to the row's place, where the rows of one
  // statement share both.
  static constexpr size_t kGroupRows = 32;

  // Rows of `columns` values into `stage`'s table on `output`. Groups only rows that come
  // `in_key_order` (into their table's end, one after the other): a group of rows that land all
  // over their table has to keep a copy of each page it changes, to undo itself should one of
  // them fail, and costs more than it saves. `output` must outlive the writer.
  RowWriter(const TransferStage& stage, DatabaseHandler& output, int columns, bool in_key_order);
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  // Which columns take an integer as it is.
  const std::vector<bool>& IntegerColumns() const { return integer_columns_; }
  // Which columns take a real as the engine reads its text back, a number: the writer works it
  // out from the real itself.
  const std::vector<bool>& ReadBackColumns() const { return read_back_columns_; }

  // Writes the rows of `batch` in order, counting each on `gauge` as it is tried: a group at a
  // time while they take one, and the rows of a group whose data was refused one by one, each
  // failing row logged where it stands. kStop once the output's file failed (the row that met it
  // is logged, and no further row can go in) or the run log was lost: the rows after it are not
  // tried. A row that fails on its own data is no such failure.
  Next WriteBatch(const RowBatch& batch, StageGauge& gauge);

 private:
  bool TakesGroupOf(size_t rows) const { return group_insert_.IsValid() && rows >= kGroupRows; }
  // Writes the row `row` of `batch` alone; kStop as WriteBatch.
  Next Write(const RowBatch& batch, size_t row);
  // Binds the row `row` of `batch` to the parameters of the `nth` row of `insert`, from 0;
  // `empty_bound` is the insert's record of which parameters hold the empty text.
  void Bind(Statement& insert, std::vector<bool>& empty_bound, const RowBatch& batch, size_t row,
            size_t nth);
  // The row's statement as a literal: every value quoted, every apostrophe in it doubled.
  std::string LiteralStatement(const RowBatch& batch, size_t row) const;
  void CompileInserts(const std::string& one_row, bool in_key_order);

  // The text of a real, bound without a copy: it stays put until the row has gone in.
  struct RealText {
    char chars[kRealTextSize];
  };

  const TransferStage& stage_;
  DatabaseHandler& output_;
  const int columns_;
  // Built once: the literal statement is made again for every row that takes it.
  const std::string insert_into_;
  Statement insert_;
  Statement group_insert_;
  std::vector<bool> integer_columns_;
  std::vector<bool> read_back_columns_;
  std::vector<RealText> real_texts_;
  // Which parameters of each insert hold the empty text (what a NULL reads as): a statement keeps
  // its bindings from one run to the next, so a row with the empty text there again needs no new
  // binding, and binding is the dearest part of a NULL's way through.
  std::vector<bool> empty_in_insert_;
  std::vector<bool> empty_in_group_;
};
