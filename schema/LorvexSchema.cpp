// The aircraft data output database "Lorvex.sqb": one table of aircraft identity texts.
#include "schema/LorvexSchema.h"

namespace {
const PreparationStep kEmptying[] = {
    {PreparationStep::kLog, "\nClean Lorvex table\n"},
    {PreparationStep::kExecute, "delete from AircraftData;"},
};

const PreparationStep kBuilding[] = {
    {PreparationStep::kLog, "Create Lorvex table\n"},
    {PreparationStep::kExecute,
     "CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, Registration "
     "TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);"},
};
}  // namespace

const OutputPreparation kLorvexPreparation = {
    .emptying = {kEmptying, sizeof kEmptying / sizeof kEmptying[0]},
    .building = {kBuilding, sizeof kBuilding / sizeof kBuilding[0]},
    .committed_when_built = false,
};
