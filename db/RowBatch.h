// Rows read from the source and handed over to the writer, each value as it is to be bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A value is its text form (what reading it as text gives, cut at a zero byte; "" for a NULL);
// or, where the column stores an integer exactly as its text, the integer itself; or a real, whose
// text form its writer makes (RealAsText), when the reader hands that work over.
class RowBatch {
 public:
  enum class Kind : uint8_t { kText, kInteger, kReal };

  explicit RowBatch(int columns) : columns_(columns) {}

  void AddText(const char* text) {
    const size_t size = std::strlen(text);
    Value value;
    value.number.text = {static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(size)};
    values_.push_back(value);
    texts_.append(text, size);
    texts_.push_back('\0');
  }
  void AddInteger(int64_t integer) {
    Value value;
    value.kind = Kind::kInteger;
    value.number.integer = integer;
    values_.push_back(value);
  }
  void AddReal(double real) {
    Value value;
    value.kind = Kind::kReal;
    value.number.real = real;
    values_.push_back(value);
  }
  // Empties the batch for reuse, keeping the memory it has.
  void Clear() {
    values_.clear();
    texts_.clear();
  }

  size_t Rows() const { return values_.size() / static_cast<size_t>(columns_); }
  Kind KindOf(size_t row, int column) const { return At(row, column).kind; }
  int64_t Integer(size_t row, int column) const { return At(row, column).number.integer; }
  double Real(size_t row, int column) const { return At(row, column).number.real; }
  // A text value, valid as long as the batch, and its length.
  const char* Text(size_t row, int column) const {
    return texts_.data() + At(row, column).number.text.at;
  }
  size_t TextSize(size_t row, int column) const { return At(row, column).number.text.size; }

 private:
  struct Value {
    union {
      int64_t integer;
      double real;
      struct {
        uint32_t at;
        uint32_t size;
      } text;
    } number{0};
    Kind kind = Kind::kText;
  };
  const Value& At(size_t row, int column) const {
    return values_[row * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }

  int columns_;
  std::vector<Value> values_;
  std::string texts_;
};
