// A read transaction on one connection.
#include "db/ReadTransaction.h"

#include "db/Connection.h"

ReadTransaction::ReadTransaction(Connection& connection)
    : connection_(connection), begun_(connection.Run("BEGIN;")) {}

ReadTransaction::~ReadTransaction() {
  // A read transaction ended either way has changed nothing; ROLLBACK also ends one whose
  // statement wrote after all. It fails harmlessly where a failure already ended it.
  if (begun_.Done()) (void)connection_.Run("ROLLBACK;");
}
