// The primary output database "Qarx.sqb": three data tables, their column descriptors and Config.
#pragma once

#include "schema/OutputPlan.h"

// Creates the seven tables and writes the fixed rows. On a file from an earlier run the CREATEs
// fail harmlessly.
extern const PreparationSequence kQarxBuilding;
// Empties the seven tables (each delete committed on its own), then builds them in one
// transaction committed before the first stage; then the aircraft, flights and sessions stages,
// each in a transaction of its own.
extern const OutputPlan kQarxPlan;
