// The aircraft data output database "Lorvex.sqb": one table of aircraft identity texts.
#include "schema/LorvexSchema.h"

namespace {
const PreparationStep kSteps[] = {
    {PreparationStep::kLog, "\nClean Lorvex table\n"},
    {PreparationStep::kExecute, "delete from AircraftData;"},
    {PreparationStep::kLog, "Begin Transaction\n"},
    {PreparationStep::kExecute, "BEGIN TRANSACTION;"},
    {PreparationStep::kLog, "Create Lorvex table\n"},
    {PreparationStep::kExecute,
     "CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, Registration "
     "TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);"},
};
}  // namespace

const PreparationSequence kLorvexPreparation = {kSteps, sizeof kSteps / sizeof kSteps[0]};
