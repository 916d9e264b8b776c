// The primary output database "Qarx.sqb": three data tables, their column descriptors and Config.
#pragma once

#include "schema/PreparationStep.h"

// Empties the seven tables (each delete committed on its own), then creates them and writes the
// fixed rows in one transaction, committed before the first stage. On a file from an earlier run
// the CREATEs fail harmlessly.
extern const OutputPreparation kQarxPreparation;
