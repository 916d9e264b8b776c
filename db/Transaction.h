// A transaction on one connection, taken back unless it was committed.
#pragma once

#include "db/Outcome.h"

class Connection;

// Begins on construction; rolled back when it goes out of scope uncommitted (a read transaction
// rolled back has read the same as one committed). The connection must outlive it, and every
// statement that still reads within it must be finished first.
class Transaction {
 public:
  enum class Kind {
    kDeferred,   // BEGIN: the locks are taken as the statements need them
    kExclusive,  // BEGIN EXCLUSIVE: the file's write lock at once, waiting as the connection does
  };

  Transaction(Connection& connection, Kind kind);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Whether it began; when not, the rest does nothing.
  const Outcome& Begun() const { return begun_; }
  Outcome Commit();

 private:
  Connection& connection_;
  Outcome begun_;
  bool open_ = false;
};
