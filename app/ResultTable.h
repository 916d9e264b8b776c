// The in-memory table of text rows that a query returns.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One result row: the text of each result column, in the statement's column order.
using ResultRow = std::vector<std::string>;

// An ordered table of rows that owns every row it holds. A SQL NULL is held as the empty text;
// the table keeps no column names and no types. Copies are deep.
class ResultTable {
 public:
  void Add(ResultRow row) { rows_.push_back(std::move(row)); }
  size_t GetCount() const { return rows_.size(); }
  const ResultRow& Item(size_t index) const { return rows_[index]; }
  // The row added last, to be filled in place.
  ResultRow& Last() { return rows_.back(); }

 private:
  std::vector<ResultRow> rows_;
};
