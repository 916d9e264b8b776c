// One copy stage done inside the engine: the source attached read-only to the output connection
// and a single INSERT ... SELECT that hands every row to a callback on its way in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Connection;
struct sqlite3_context;
struct sqlite3_value;

// How one copy inside the engine ended.
struct EngineCopyResult {
  // Exactly the rows asked for went in; otherwise none did.
  bool copied = false;
  // How many rows the callback has seen: where the copy stopped part-way, the row it stopped on
  // is the last of them.
  uint32_t rows_visited = 0;
  // Where the engine itself stopped the copy (a full disk, an I/O error, a row that breaks a
  // constraint): its message. Empty when the copy went through or the callback's side refused a
  // row.
  std::string engine_failure;
  // Whether that failure also rolled back the output's whole transaction, taking with it the
  // rows before the one it struck on.
  bool lost_transaction = false;
};

// Stores exactly what reading each row's values as text (cut at a zero byte, a NULL as the empty
// text) and inserting them bound as text stores, without leaving the engine for every value.
// Where that cannot be promised up front (the source is the output's own file, or not a plain
// table, or in another text encoding), it is not ready and the caller copies row by row. A copy
// that stops part-way (a value with a zero byte in it, a row that fails to go in, a damaged page)
// takes back every row it inserted. Both connections must outlive it.
class EngineCopy {
 public:
  // Attaches the file of `source` to `output` for reading, and checks that `query` (which reads
  // `table` only) compiles there against the attached table.
  EngineCopy(Connection& output, Connection& source, const std::string& table,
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
  // ... before each goes in, for `rows` rows at most. Nothing goes in when not ready or no
  // transaction is open.
  EngineCopyResult Copy(int columns, uint32_t rows, const std::string& insert_into,
                        const std::string& extra_values,
                        const std::function<void(uint32_t)>& visit);

 private:
  static void RowFunction(sqlite3_context* context, int count, sqlite3_value** values);
  // Lets one row go in, after the callback has seen it; false leaves it to the row-by-row copy.
  bool TakeRow(int count, sqlite3_value** values);
  std::string WithSource() const;
  bool RunCopy(int columns, const std::string& insert_into, const std::string& extra_values);

  Connection& output_;
  std::string table_;
  std::string query_;
  bool attached_ = false;
  bool ready_ = false;
  uint32_t rows_expected_ = 0;
  uint32_t rows_visited_ = 0;
  bool row_refused_ = false;
  std::string engine_failure_;
  const std::function<void(uint32_t)>* visit_ = nullptr;
};
