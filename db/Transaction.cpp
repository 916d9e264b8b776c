// A transaction or a savepoint on one connection, taken back unless it was kept.
#include "db/Transaction.h"

#include "db/Connection.h"

namespace {
// One name serves every savepoint: the innermost of a name is the one released or rolled back.
constexpr char kSavepointName[] = "zendrik_savepoint";
}  // namespace

Transaction::Transaction(Connection& connection, Kind kind)
    : connection_(connection),
      begun_(connection.Run(kind == Kind::kExclusive ? "BEGIN EXCLUSIVE;" : "BEGIN;")),
      open_(begun_.Done()) {}

Transaction::~Transaction() {
  // Fails harmlessly where a failure already rolled the whole transaction back.
  if (open_) connection_.Run("ROLLBACK;");
}

Outcome Transaction::Commit() {
  if (!open_) return begun_;
  Outcome committed = connection_.Run("COMMIT;");
  // A commit that failed (busy, say) leaves the transaction open: it is rolled back at the end.
  open_ = !committed.Done() && connection_.InTransaction();
  return committed;
}

Savepoint::Savepoint(Connection& connection)
    : connection_(connection),
      begun_(connection.Run(std::string("SAVEPOINT ") + kSavepointName + ";")) {}

Savepoint::~Savepoint() {
  // Fails harmlessly where a failure already rolled the whole transaction back.
  if (begun_.Done()) connection_.Run(std::string("RELEASE ") + kSavepointName + ";");
}

void Savepoint::RollBack() {
  if (begun_.Done()) connection_.Run(std::string("ROLLBACK TO ") + kSavepointName + ";");
}
