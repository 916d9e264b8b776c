// A compiled SQL statement, finalized by its one owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/FileFault.h"

struct sqlite3_stmt;
struct sqlite3_value;

// Owns one sqlite3_stmt. An empty Statement (nothing compiled) answers every step with an error.
class Statement {
 public:
  Statement() = default;
  // `file_fault`, when given, receives the fault of the first step that failed because of the
  // file (FileFaultOf), unless it already holds one. It must outlive the statement and stay put:
  // the record of the statement's connection does both, wherever the connection is moved.
  explicit Statement(sqlite3_stmt* statement, FileFault* file_fault = nullptr)
      : statement_(statement), file_fault_(file_fault) {}
  // Non-copyable; moving hands over the compiled statement.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  bool IsValid() const { return statement_ != nullptr; }
  // One sqlite3_step; the engine's result code (SQLITE_ROW, SQLITE_DONE or an error).
  int Step();
  // One step of a query: true when it gave a row, false at the end or at a failure.
  bool StepToRow();
  // One step of a statement that gives no rows (an insert): true when it ran through.
  bool StepToDone();
  // Rewinds to the first row; bindings stay.
  void Reset();
  int ColumnCount() const;
  // The name of result column `index`: for a plain column of a table, the column's own name.
  const char* ColumnName(int index) const;
  // Column `index` in the engine's text form, cut at its first zero byte; "" for a NULL.
  // Valid until the next Step or Reset.
  const char* ColumnText(int index) const;
  int64_t ColumnInt64(int index) const;
  // Column `index` of the current row as the engine holds it, read with sqlite3_value_*: one
  // call for its type and its value, where each ColumnX call costs a lookup of its own. Only the
  // thread that steps the statement may read it; valid until the next Step or Reset.
  sqlite3_value* ColumnValue(int index) const;
  // Binds `text` up to its first zero byte as TEXT to parameter `index` (counted from 1),
  // without copying it: `text` must stay put until the next Step.
  void BindText(int index, const char* text);
  // Binds the `size` bytes at `text` as TEXT, without copying them.
  void BindText(int index, const char* text, size_t size);
  void BindInt64(int index, int64_t value);
  void BindDouble(int index, double value);
  // The storage class of column `index` of the current row, as the engine numbers them
  // (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL).
  int ColumnType(int index) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  FileFault* file_fault_ = nullptr;
};
