// What a database file's schema says of one of its tables.
#include "db/TableSchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "db/Connection.h"
#include "db/Statement.h"

namespace {

// Whether two names are one to the engine, which tells letters apart only in their case.
bool SameName(const std::string& first, const std::string& second) {
  return sqlite3_stricmp(first.c_str(), second.c_str()) == 0;
}

}  // namespace

TableSchema::TableSchema(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

bool TableSchema::HasIndex() const {
  Statement indexes;
  if (!Ask("SELECT count(*) FROM main.pragma_index_list(?1)", indexes)) return true;
  return !indexes.StepToRow() || indexes.ColumnInt64(0) > 0;
}

bool TableSchema::IsRowIdTable() const {
  Statement table;
  if (!Ask("SELECT type = 'table' AND wr = 0 FROM pragma_table_list "
           "WHERE schema = 'main' AND name = ?1 COLLATE NOCASE",
           table)) {
    return false;
  }
  return table.StepToRow() && table.ColumnInt64(0) == 1;
}

bool TableSchema::HasIndexHolding(const std::vector<std::string>& columns) const {
  // The table's row id alias (its one primary key column, of integer type), which every index
  // holds.
  std::string alias;
  {
    Statement key;
    if (!Ask("SELECT (SELECT count(*) FROM main.pragma_table_info(?1) WHERE pk > 0) = 1, "
             "name, upper(type) = 'INTEGER' FROM main.pragma_table_info(?1) WHERE pk = 1",
             key)) {
      return true;
    }
    if (key.StepToRow() && key.ColumnInt64(0) == 1 && key.ColumnInt64(2) == 1) {
      alias = key.ColumnText(1);
    }
  }
  // Every index that a whole scan may use: not partial, which only a WHERE of its own can use.
  Statement indexes;
  if (!Ask("SELECT il.name, ii.name FROM main.pragma_index_list(?1) AS il "
           "JOIN main.pragma_index_info(il.name) AS ii WHERE il.partial = 0 "
           "ORDER BY il.name",
           indexes)) {
    return true;
  }
  std::string index;
  std::vector<std::string> held;
  const auto holds_all = [&] {
    for (const std::string& column : columns) {
      const bool in_it = SameName(column, alias) ||
                         std::any_of(held.begin(), held.end(), [&](const std::string& name) {
                           return SameName(name, column);
                         });
      if (!in_it) return false;
    }
    return !index.empty();
  };
  while (indexes.StepToRow()) {
    if (index != indexes.ColumnText(0)) {
      if (holds_all()) return true;
      index = indexes.ColumnText(0);
      held.clear();
    }
    held.emplace_back(indexes.ColumnText(1));
  }
  return holds_all();
}

std::string TableSchema::FreeRowIdName() const {
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    Statement column;
    if (!Ask("SELECT 1 FROM pragma_table_xinfo(?1) WHERE name = ?2 COLLATE NOCASE;", column)) {
      return "";
    }
    column.BindText(2, name);
    if (column.Step() == SQLITE_DONE) return name;
  }
  return "";
}

bool TableSchema::Ask(const char* sql, Statement& question) const {
  if (!connection_.Prepare(sql, question).Done()) return false;
  question.BindText(1, name_.c_str());
  return true;
}
