// The in-memory table of text rows that a query returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One result row: the text of each result column, in the statement's column order.
using ResultRow = std::vector<std::string>;

// An ordered table of rows that owns every row it holds. A SQL NULL is held as the empty text;
// the table keeps no column names and no types. Copies are deep.
class ResultTable {
 public:
  // Appends `count` copies of `row`.
  void Add(const ResultRow& row, size_t count = 1) { rows_.insert(rows_.end(), count, row); }
  size_t GetCount() const { return rows_.size(); }
  const ResultRow& Item(size_t index) const { return rows_[index]; }
  ResultRow& Item(size_t index) { return rows_[index]; }
  const ResultRow& operator[](size_t index) const { return rows_[index]; }
  ResultRow& Last() { return rows_.back(); }
  void Clear() { rows_.clear(); }

 private:
  std::vector<ResultRow> rows_;
};
