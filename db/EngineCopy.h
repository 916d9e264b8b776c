// One copy stage done inside the engine: the source attached read-only to the output connection
// and a single INSERT ... SELECT that hands every row to a callback on its way in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class DatabaseHandler;
struct sqlite3_context;
struct sqlite3_value;

// Stores exactly what reading each row's values as text (cut at a zero byte, a NULL as the empty
// text) and inserting them bound as text stores, without leaving the engine for every value.
// Where that cannot be promised up front (the source is the output's own file, or not a plain
// table, or in another text encoding), it is not ready and the caller copies row by row. A copy
// that stops part-way (a value with a zero byte in it, a row that fails to go in, a damaged page)
// takes back every row it inserted; RowsVisited() then says how many rows the callback has seen.
// Both handlers must outlive it.
class EngineCopy {
 public:
  // Attaches the file of `source` to `output` for reading, and checks that `query` (which reads
  // `table` only) compiles there against the attached table.
  EngineCopy(DatabaseHandler& output, DatabaseHandler& source, const std::string& table,
             const std::string& query);
  EngineCopy(const EngineCopy&) = delete;
  EngineCopy& operator=(const EngineCopy&) = delete;
  // Detaches the source: by then the output's transaction must have ended.
  ~EngineCopy();

  bool IsReady() const { return ready_; }
  // The query as the output connection reads it: its table name stands for the attached table.
  // Read inside the output's transaction, it sees the same rows as the copy.
  std::string QueryOnSource() const;
  // The attached table, as the output connection names it.
  std::string TableOnSource() const;
  // Runs "<insert_into> SELECT <each of the query's `columns` values as text><extra_values>" over
  // the query's rows, within the output's open transaction. `visit(row)` is called for row 0, 1,
  // ... before each goes in, for `rows` rows at most. True when exactly `rows` rows went in;
  // false when none did (also when not ready or no transaction is open).
  bool Copy(int columns, uint32_t rows, const std::string& insert_into,
            const std::string& extra_values, const std::function<void(uint32_t)>& visit);
  uint32_t RowsVisited() const { return rows_visited_; }
  // After a copy that the engine itself stopped (a full disk, an I/O error, a row that breaks a
  // constraint): its message; empty when the copy went through or the callback's side refused a
  // row.
  const std::string& EngineFailure() const { return engine_failure_; }
  // Whether that failure also rolled back the output's whole transaction, taking with it the
  // rows before the one it struck on, row RowsVisited() - 1.
  bool LostTheTransaction() const { return lost_transaction_; }

 private:
  static void RowFunction(sqlite3_context* context, int count, sqlite3_value** values);
  // Lets one row go in, after the callback has seen it; false leaves it to the row-by-row copy.
  bool TakeRow(int count, sqlite3_value** values);
  std::string WithSource() const;
  bool RunCopy(int columns, const std::string& insert_into, const std::string& extra_values);

  DatabaseHandler& output_;
  std::string table_;
  std::string query_;
  bool attached_ = false;
  bool ready_ = false;
  uint32_t rows_expected_ = 0;
  uint32_t rows_visited_ = 0;
  bool row_refused_ = false;
  std::string engine_failure_;
  bool lost_transaction_ = false;
  const std::function<void(uint32_t)>* visit_ = nullptr;
};
