// Writes the rows read from the flight log into one output table.
#include "app/RowWriter.h"

#include "app/DatabaseHandler.h"
#include "app/StageGauge.h"
#include "schema/TransferStages.h"

namespace {

using InsertOutcome = DatabaseHandler::InsertOutcome;

// Whether the copy goes on after an insert: not once the file failed or the log was lost.
Next After(InsertOutcome outcome) {
  return outcome == InsertOutcome::kFileFailed || outcome == InsertOutcome::kLogLost ? Next::kStop
                                                                                     : Next::kGoOn;
}

// A value of a batch in its text form, as a literal statement quotes it.
std::string AsText(const RowBatch& batch, size_t row, int column) {
  switch (batch.KindOf(row, column)) {
    case RowBatch::Kind::kInteger:
      return std::to_string(batch.Integer(row, column));  // as the engine writes one
    case RowBatch::Kind::kReal: {
      char text[kRealTextSize];
      RealAsText(batch.Real(row, column), text);
      return text;
    }
    case RowBatch::Kind::kText:
      break;
  }
  return batch.Text(row, column);
}

}  // namespace

RowWriter::RowWriter(const TransferStage& stage, DatabaseHandler& output, int columns,
                     bool in_key_order)
    : stage_(stage), output_(output), columns_(columns), insert_into_(InsertInto(stage)) {
  if (columns == 0) return;  // no query, so no rows to write
  std::string row = "(";
  for (int column = 0; column < columns; ++column) row += column == 0 ? "?" : ",?";
  row += std::string(stage.extra_values) + ")";
  CompileInserts(row, in_key_order);
  if (!insert_.IsValid()) return;
  real_texts_.resize(static_cast<size_t>(columns) * kGroupRows);
  empty_in_insert_.assign(static_cast<size_t>(columns), false);
  empty_in_group_.assign(static_cast<size_t>(columns) * kGroupRows, false);
  const std::vector<Affinity> affinities =
      output_.InsertAffinities(stage.output_table, stage.column_list);
  // The query's columns come first; the stage's fixed extra values fill the columns after them.
  if (affinities.size() < static_cast<size_t>(columns)) return;
  for (int column = 0; column < columns; ++column) {
    const Affinity affinity = affinities[static_cast<size_t>(column)];
    integer_columns_.push_back(IntegerStoresAsItsText(affinity));
    read_back_columns_.push_back(RealStoresAsItsReadBack(affinity));
  }
}

void RowWriter::CompileInserts(const std::string& one_row, bool in_key_order) {
  if (!output_.Compile(insert_into_ + "VALUES" + one_row + ";", insert_) || !in_key_order) return;
  std::string rows = insert_into_ + "VALUES" + one_row;
  for (size_t more = 1; more < kGroupRows; ++more) rows += "," + one_row;
  // Where it cannot be compiled (too many values for the engine's limit, say), rows go in one by
  // one.
  static_cast<void>(output_.Compile(rows + ";", group_insert_));
}

Next RowWriter::WriteBatch(const RowBatch& batch, StageGauge& gauge) {
  size_t row = 0;
  size_t one_by_one_until = 0;  // after a group whose data was refused, its rows one by one
  while (row < batch.Rows()) {
    if (row >= one_by_one_until && TakesGroupOf(batch.Rows() - row)) {
      for (size_t nth = 0; nth < kGroupRows; ++nth) {
        Bind(group_insert_, empty_in_group_, batch, row + nth, nth);
      }
      const InsertOutcome group =
          output_.InsertGroup(group_insert_, [&] { return LiteralStatement(batch, row); });
      if (group == InsertOutcome::kWritten) {
        for (size_t nth = 0; nth < kGroupRows; ++nth) gauge.RowGoneThrough();
        row += kGroupRows;
        continue;
      }
      if (After(group) == Next::kStop) {
        gauge.RowGoneThrough();
        return Next::kStop;
      }
      one_by_one_until = row + kGroupRows;
    }
    gauge.RowGoneThrough();
    if (Write(batch, row) == Next::kStop) return Next::kStop;
    ++row;
  }
  return Next::kGoOn;
}

Next RowWriter::Write(const RowBatch& batch, size_t row) {
  if (!insert_.IsValid()) return After(output_.InsertLiteral(LiteralStatement(batch, row)));
  Bind(insert_, empty_in_insert_, batch, row, 0);
  return After(output_.Insert(insert_, [&] { return LiteralStatement(batch, row); }));
}

void RowWriter::Bind(Statement& insert, std::vector<bool>& empty_bound, const RowBatch& batch,
                     size_t row, size_t nth) {
  const size_t first = nth * static_cast<size_t>(columns_);
  RealText* real_texts = &real_texts_[first];
  for (int column = 0; column < columns_; ++column) {
    const size_t at = first + static_cast<size_t>(column);
    const int parameter = static_cast<int>(at) + 1;
    const RowBatch::Kind kind = batch.KindOf(row, column);
    if (kind == RowBatch::Kind::kText && batch.TextSize(row, column) == 0) {
      // Bound from a text that never moves, so that it may stay bound.
      if (!empty_bound[at]) insert.BindText(parameter, "", 0);
      empty_bound[at] = true;
      continue;
    }
    empty_bound[at] = false;
    switch (kind) {
      case RowBatch::Kind::kInteger:
        insert.BindInt64(parameter, batch.Integer(row, column));
        break;
      case RowBatch::Kind::kReal: {
        // A column that reads the text back into a number takes the number: the text is only
        // made where the engine would have to read it.
        double read_back = 0;
        if (read_back_columns_[static_cast<size_t>(column)] &&
            RealAsReadBack(batch.Real(row, column), read_back)) {
          insert.BindDouble(parameter, read_back);
          break;
        }
        RealText& text = real_texts[column];
        RealAsText(batch.Real(row, column), text.chars);
        insert.BindText(parameter, text.chars);
        break;
      }
      case RowBatch::Kind::kText:
        insert.BindText(parameter, batch.Text(row, column), batch.TextSize(row, column));
        break;
    }
  }
}

std::string RowWriter::LiteralStatement(const RowBatch& batch, size_t row) const {
  std::string sql = insert_into_ + "VALUES(";
  for (int column = 0; column < columns_; ++column) {
    sql += column == 0 ? "'" : ",'";
    for (const char c : AsText(batch, row, column)) {
      if (c == '\'') sql += '\'';
      sql += c;
    }
    sql += '\'';
  }
  return sql + stage_.extra_values + ");";
}
