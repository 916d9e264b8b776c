// The aircraft data output database "Lorvex.sqb": one table of aircraft identity texts.
#pragma once

#include "schema/PreparationStep.h"

// Empties AircraftData, opens the transaction that the aircraft data stage commits, and creates
// the table (a no-op failure when it already exists).
extern const PreparationSequence kLorvexPreparation;
