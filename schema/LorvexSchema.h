// The aircraft data output database "Lorvex.sqb": one table of aircraft identity texts.
#pragma once

#include "schema/PreparationStep.h"

// Empties AircraftData, then creates the table (a harmless failure when it already exists) in the
// transaction that the aircraft data stage goes on in and commits.
extern const OutputPreparation kLorvexPreparation;
