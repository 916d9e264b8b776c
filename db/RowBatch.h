// Rows read from the source and handed over to the writer, each value as it is to be bound.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A value is its text form (what reading it as text gives, cut at a zero byte; "" for a NULL);
// or, where the column stores an integer exactly as its text, the integer itself; or a real, which
// its writer turns into what it binds (RealAsText, RealAsReadBack), when the reader hands that
// work over.
class RowBatch {
 public:
  enum class Kind : uint8_t { kText, kInteger, kReal };

  explicit RowBatch(int columns) : columns_(columns) {}

  void AddText(const char* text) {
    const size_t size = std::strlen(text);
    if (size == 0) {
      AddEmptyText();
      return;
    }
    Number number;
    number.text = {static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(size)};
    Add(Stored::kText, number);
    // The zero byte after it too, so that the text can be read where it lies.
    texts_.append(text, size + 1);
  }
  // The empty text, as a NULL reads: its kind alone, one byte.
  void AddEmptyText() {
    MakeRoom();
    stored_[values_++] = Stored::kEmptyText;
  }
  void AddInteger(int64_t integer) {
    Number number;
    number.integer = integer;
    Add(Stored::kInteger, number);
  }
  void AddReal(double real) {
    Number number;
    number.real = real;
    Add(Stored::kReal, number);
  }
  // Empties the batch for reuse, keeping the memory it has.
  void Clear() {
    values_ = 0;
    texts_.clear();
  }

  size_t Rows() const { return values_ / static_cast<size_t>(columns_); }
  Kind KindOf(size_t row, int column) const {
    switch (stored_[At(row, column)]) {
      case Stored::kInteger:
        return Kind::kInteger;
      case Stored::kReal:
        return Kind::kReal;
      case Stored::kText:
      case Stored::kEmptyText:
        break;
    }
    return Kind::kText;
  }
  int64_t Integer(size_t row, int column) const { return numbers_[At(row, column)].integer; }
  double Real(size_t row, int column) const { return numbers_[At(row, column)].real; }
  // A text value, valid as long as the batch, and its length.
  const char* Text(size_t row, int column) const {
    const size_t at = At(row, column);
    return stored_[at] == Stored::kEmptyText ? "" : texts_.data() + numbers_[at].text.at;
  }
  size_t TextSize(size_t row, int column) const {
    const size_t at = At(row, column);
    return stored_[at] == Stored::kEmptyText ? 0 : numbers_[at].text.size;
  }

 private:
  // What a value's slot holds. The empty text needs no number: a batch is written on one thread
  // and read on another, and every byte written there has to pass between the two processors'
  // caches, NULLs being many in some logs.
  enum class Stored : uint8_t { kText, kInteger, kReal, kEmptyText };
  // A value without its kind, which is kept apart for the same reason.
  union Number {
    int64_t integer;
    double real;
    struct {
      uint32_t at;
      uint32_t size;
    } text;
  };
  // Slots are made once and kept from one use of the batch to the next: a slot that a value
  // leaves unwritten is never touched.
  void MakeRoom() {
    if (values_ < stored_.size()) return;
    const size_t slots = std::max<size_t>(64, 2 * stored_.size());
    stored_.resize(slots);
    numbers_.resize(slots);
  }
  void Add(Stored kind, Number number) {
    MakeRoom();
    stored_[values_] = kind;
    numbers_[values_] = number;
    ++values_;
  }
  size_t At(size_t row, int column) const {
    return row * static_cast<size_t>(columns_) + static_cast<size_t>(column);
  }

  int columns_;
  size_t values_ = 0;
  std::vector<Stored> stored_;
  std::vector<Number> numbers_;
  std::string texts_;
};
