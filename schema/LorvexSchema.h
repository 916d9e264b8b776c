// The aircraft data output database "Lorvex.sqb": one table of aircraft identity texts.
#pragma once

#include "schema/OutputPlan.h"

// Creates the AircraftData table (a harmless failure when it already exists).
extern const PreparationSequence kLorvexBuilding;
// Empties AircraftData, then creates the table and copies the aircraft data stage's rows in one
// transaction.
extern const OutputPlan kLorvexPlan;
