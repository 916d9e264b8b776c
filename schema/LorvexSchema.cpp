// The aircraft data output database "Lorvex.sqb": one table of aircraft identity texts.
#include "schema/LorvexSchema.h"

#include "schema/TransferStages.h"

namespace {
// Fixed statements that empty AircraftData, create it when missing and fill it from one copy
// stage, tied together as one plan.
const PreparationStep kEmptying[] = {
    {PreparationStep::kLog, "\nClean Lorvex table\n"},
    {PreparationStep::kExecute, "delete from AircraftData;"},
};

// The copy stage leaves ID out, so the engine numbers the rows. AUTOINCREMENT does not reuse
// numbers: once rows 1 to 3 are deleted, the next is 4.
const PreparationStep kBuilding[] = {
    {PreparationStep::kLog, "Create Lorvex table\n"},
    {PreparationStep::kExecute,
     "CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, Registration "
     "TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);"},
};
}  // namespace

const PreparationSequence kLorvexBuilding = {kBuilding, sizeof kBuilding / sizeof kBuilding[0]};

namespace {
// One transaction for both, so a new table is committed together with its rows.
const PlannedTransaction kTransactions[] = {{&kLorvexBuilding, true, kAircraftDataStage}};
}  // namespace

const OutputPlan kLorvexPlan = {
    .emptying = {kEmptying, sizeof kEmptying / sizeof kEmptying[0]},
    .transactions = kTransactions,
    .transaction_count = sizeof kTransactions / sizeof kTransactions[0],
};
