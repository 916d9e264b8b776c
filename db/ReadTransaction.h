// A read transaction on one connection: the file's rows as they stood when it first read them.
#pragma once

#include "db/Outcome.h"

class Connection;

// Begins on construction (the read lock is taken by the first read) and ends when it goes out of
// scope. The connection must outlive it, and every statement that still reads within it must be
// finished first.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& connection);
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction();

  // Whether it began; when not, ending it does nothing.
  const Outcome& Begun() const { return begun_; }

 private:
  Connection& connection_;
  Outcome begun_;
};
