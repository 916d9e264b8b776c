// Runs an output database's preparation: its log lines and statements, in order.
#pragma once

#include "schema/PreparationStep.h"

class DatabaseHandler;

// Every step runs whatever the outcome of the one before; failures are logged by the handler.
void RunPreparation(const PreparationSequence& sequence, DatabaseHandler& output);
