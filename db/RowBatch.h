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
    Number number;
    number.text = {static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(size)};
    Add(Kind::kText, number);
    // The zero byte after it too, so that the text can be read where it lies.
    texts_.append(text, size + 1);
  }
  // The empty text, as a NULL reads.
  void AddEmptyText() {
    Number number;
    number.text = {static_cast<uint32_t>(texts_.size()), 0};
    Add(Kind::kText, number);
    texts_.push_back('\0');
  }
  void AddInteger(int64_t integer) {
    Number number;
    number.integer = integer;
    Add(Kind::kInteger, number);
  }
  void AddReal(double real) {
    Number number;
    number.real = real;
    Add(Kind::kReal, number);
  }
  // Empties the batch for reuse, keeping the memory it has.
  void Clear() {
    kinds_.clear();
    numbers_.clear();
    texts_.clear();
  }

  size_t Rows() const { return kinds_.size() / static_cast<size_t>(columns_); }
  Kind KindOf(size_t row, int column) const { return kinds_[At(row, column)]; }
  int64_t Integer(size_t row, int column) const { return numbers_[At(row, column)].integer; }
  double Real(size_t row, int column) const { return numbers_[At(row, column)].real; }
  // A text value, valid as long as the batch, and its length.
  const char* Text(size_t row, int column) const {
    return texts_.data() + numbers_[At(row, column)].text.at;
  }
  size_t TextSize(size_t row, int column) const { return numbers_[At(row, column)].text.size; }

 private:
  // A value without its kind, which is kept apart: the batch is written on one thread and read
  // on another, and the fewer bytes it takes, the fewer have to pass between them.
  union Number {
    int64_t integer;
    double real;
    struct {
      uint32_t at;
      uint32_t size;
    } text;
  };
  void Add(Kind kind, Number number) {
    kinds_.push_back(kind);
    numbers_.push_back(number);
  }
  size_t At(size_t row, int column) const {
    return row * static_cast<size_t>(columns_) + static_cast<size_t>(column);
  }

  int columns_;
  std::vector<Kind> kinds_;
  std::vector<Number> numbers_;
  std::string texts_;
};
