// What a database file's schema says of one of its tables.
#pragma once

#include <string>
#include <vector>

class Connection;
class Statement;

// Questions about the table `name` (as the schema spells it, without quotes) in the main
// database of `connection`, answered from the engine's schema pragmas, never from text meant
// for people. Each answers the cautious way where the schema cannot be read. The connection must
// outlive the answers' asking.
class TableSchema {
 public:
  TableSchema(Connection& connection, std::string name);

  // Whether the table has an index (which the engine may count in its place). True where unknown.
  bool HasIndex() const;
  // Whether it is an ordinary rowid table: not a view, a virtual table or one without row ids.
  bool IsRowIdTable() const;
  // Whether one index holds every one of `columns` (named as the table names them), which a
  // whole scan may read in the table's place, in its own order. True where unknown.
  bool HasIndexHolding(const std::vector<std::string>& columns) const;
  // The row id under a name that no column of the table has taken ("rowid", "_rowid_" or
  // "oid"); empty where all three are taken or the table's columns cannot be read.
  std::string FreeRowIdName() const;

 private:
  // Compiles `sql`, a question whose first parameter is the table's name, into `question` with
  // the name bound. False where it does not compile.
  bool Ask(const char* sql, Statement& question) const;

  Connection& connection_;
  std::string name_;
};
