// One copy stage done inside the engine: the source attached read-only to the output connection
// and a single INSERT ... SELECT that hands every row to a callback on its way in.
#include "db/EngineCopy.h"

#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "db/Connection.h"
#include "db/Transaction.h"

namespace {

constexpr char kSchema[] = "zendrik_source";
constexpr char kRowFunction[] = "zendrik_row";

// The file as a URI that opens it read-only: attaching it must never write to the source (a
// read-write attach would, for one, fold its write-ahead log into it on detach).
std::string ReadOnlyUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = path.compare(0, 1, "/") == 0 ? "file://" : "file:";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~/", c) != nullptr;
    if (plain && c != '\0') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?mode=ro";
}

bool SameFile(const std::string& first, const std::string& second) {
  // Windows reads the names as UTF-8, which a name that is not refuses with an exception.
  try {
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::u8path(first),
                                                  std::filesystem::u8path(second), error);
    return same || error;  // when in doubt, treat them as one file
  } catch (const std::exception&) {
    return true;
  }
}

// The row-by-row copy reads a value as a C string, so it ends at a zero byte; the engine keeps
// the whole value. A row with such a value is left to the row-by-row copy.
bool HasZeroByte(sqlite3_value* value) {
  const int type = sqlite3_value_type(value);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return false;
  const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                          : sqlite3_value_blob(value);
  const int size = sqlite3_value_bytes(value);
  return bytes != nullptr && std::memchr(bytes, 0, static_cast<size_t>(size)) != nullptr;
}

std::string ColumnName(int column) { return "c" + std::to_string(column); }

}  // namespace

EngineCopy::EngineCopy(Connection& output, Connection& source, const std::string& table,
                       const std::string& query)
    : output_(output), table_(table), query_(query) {
  const std::string source_file = source.FileName();
  const std::string output_file = output_.FileName();
  // Two texts in another encoding would be converted on the way through the row-by-row copy.
  if (source_file.empty() || output_file.empty() || SameFile(source_file, output_file) ||
      output_.TextEncoding() != "UTF-8") {
    return;
  }
  Statement attach;
  if (!output_.Prepare(std::string("ATTACH ?1 AS ") + kSchema + ";", attach).Done()) return;
  const std::string uri = ReadOnlyUri(source_file);
  attach.BindText(1, uri.c_str());
  // The engine refuses a source in another text encoding here.
  attached_ = attach.Step() == SQLITE_DONE;
  attach = Statement();
  if (!attached_) return;

  // A view would read its tables from the output first; only a plain table reads the same.
  Statement kind;
  if (!output_
           .Prepare(std::string("SELECT type FROM ") + kSchema +
                        ".sqlite_master WHERE name = ?1 COLLATE NOCASE;",
                    kind)
           .Done()) {
    return;
  }
  kind.BindText(1, table_.c_str());
  if (kind.Step() != SQLITE_ROW || std::strcmp(kind.ColumnText(0), "table") != 0) return;
  Statement compiled;
  ready_ = output_.Prepare(QueryOnSource(), compiled).Done() && compiled.IsValid();
}

EngineCopy::~EngineCopy() {
  if (attached_) output_.Run(std::string("DETACH ") + kSchema + ";");
}

std::string EngineCopy::WithSource() const {
  return "WITH \"" + table_ + "\" AS (SELECT * FROM " + TableOnSource() + ")";
}

std::string EngineCopy::QueryOnSource() const { return WithSource() + " " + query_; }

std::string EngineCopy::TableOnSource() const {
  return std::string(kSchema) + ".\"" + table_ + "\"";
}

EngineCopyResult EngineCopy::Copy(int columns, uint32_t rows, const std::string& insert_into,
                                  const std::string& extra_values,
                                  const std::function<void(uint32_t)>& visit) {
  rows_visited_ = 0;
  row_refused_ = false;
  engine_failure_.clear();
  EngineCopyResult result;
  // Outside a transaction the count and the copy could see different rows.
  if (!ready_ || columns <= 0 || !output_.InTransaction()) return result;
  rows_expected_ = rows;
  visit_ = &visit;
  {
    Savepoint before_copy(output_);
    result.copied = before_copy.Begun().Done() &&
                    output_.DefineFunction(kRowFunction, &EngineCopy::RowFunction, this) &&
                    RunCopy(columns, insert_into, extra_values) && rows_visited_ == rows;
    output_.DefineFunction(kRowFunction, nullptr, nullptr);
    result.lost_transaction = !engine_failure_.empty() && !output_.InTransaction();
    if (!result.copied) before_copy.RollBack();
  }
  visit_ = nullptr;
  result.rows_visited = rows_visited_;
  result.engine_failure = engine_failure_;
  return result;
}

bool EngineCopy::RunCopy(int columns, const std::string& insert_into,
                         const std::string& extra_values) {
  std::string names;
  std::string values;
  for (int column = 0; column < columns; ++column) {
    const char* comma = column == 0 ? "" : ",";
    names += comma + ColumnName(column);
    // What the row-by-row copy binds: the engine's text form of the value, "" for a NULL.
    values += comma + ("COALESCE(CAST(" + ColumnName(column) + " AS TEXT),'')");
  }
  const std::string sql = WithSource() + ", zendrik_rows(" + names + ") AS (" + query_ + ") " +
                          insert_into + " SELECT " + values + extra_values +
                          " FROM zendrik_rows WHERE " + kRowFunction + "(" + names + ");";
  Statement insert;
  if (!output_.Prepare(sql, insert).Done()) return false;
  if (insert.Step() == SQLITE_DONE) return true;
  if (!row_refused_) engine_failure_ = output_.ErrorMessage();
  return false;
}

void EngineCopy::RowFunction(sqlite3_context* context, int count, sqlite3_value** values) {
  auto* copy = static_cast<EngineCopy*>(sqlite3_user_data(context));
  if (copy->TakeRow(count, values)) {
    sqlite3_result_int(context, 1);
  } else {
    copy->row_refused_ = true;
    sqlite3_result_error(context, "row left to the row-by-row copy", -1);
  }
}

bool EngineCopy::TakeRow(int count, sqlite3_value** values) {
  if (rows_visited_ >= rows_expected_) return false;
  for (int value = 0; value < count; ++value) {
    if (HasZeroByte(values[value])) return false;
  }
  (*visit_)(rows_visited_++);
  return true;
}
