// Rows read from the source and handed over to the writer, each value as it is to be bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A value is its text form (what reading it as text gives, cut at a zero byte; "" for a NULL), or,
// where the column stores an integer exactly as its text, the integer itself.
class RowBatch {
 public:
  explicit RowBatch(int columns) : columns_(columns) {}

  void AddText(const char* text) {
    values_.push_back({0, static_cast<uint32_t>(texts_.size()), false});
    texts_.append(text);
    texts_.push_back('\0');
  }
  void AddInteger(int64_t integer) { values_.push_back({integer, 0, true}); }

  size_t Rows() const { return values_.size() / static_cast<size_t>(columns_); }
  // The bytes the batch holds, roughly.
  size_t Size() const { return texts_.size() + values_.size() * sizeof(Value); }
  bool IsInteger(size_t row, int column) const { return At(row, column).is_integer; }
  int64_t Integer(size_t row, int column) const { return At(row, column).integer; }
  // A text value, valid as long as the batch.
  const char* Text(size_t row, int column) const { return texts_.data() + At(row, column).text_at; }
  // Either kind as text, as the engine writes an integer.
  std::string AsText(size_t row, int column) const {
    return IsInteger(row, column) ? std::to_string(Integer(row, column)) : Text(row, column);
  }

 private:
  struct Value {
    int64_t integer;
    uint32_t text_at;
    bool is_integer;
  };
  const Value& At(size_t row, int column) const {
    return values_[row * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }

  int columns_;
  std::vector<Value> values_;
  std::string texts_;
};
