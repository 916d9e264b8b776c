// A transaction on one connection, taken back unless it was committed.
#include "db/Transaction.h"

#include "db/Connection.h"

Transaction::Transaction(Connection& connection, Kind kind)
    : connection_(connection),
      begun_(connection.Run(kind == Kind::kExclusive ? "BEGIN EXCLUSIVE;" : "BEGIN;")),
      open_(begun_.Done()) {}

Transaction::~Transaction() {
  // Fails harmlessly where a failure already rolled the whole transaction back.
  if (open_) (void)connection_.Run("ROLLBACK;");
}

Outcome Transaction::Commit() {
  if (!open_) return begun_;
  Outcome committed = connection_.Run("COMMIT;");
  // A commit that failed (busy, say) leaves the transaction open: it is rolled back at the end.
  open_ = !committed.Done() && connection_.InTransaction();
  return committed;
}
