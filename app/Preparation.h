// Runs an output database's preparation steps: their log lines and statements, in order.
#pragma once

#include "app/Next.h"
#include "schema/OutputPlan.h"

class DatabaseHandler;
class RunLog;

// Every step runs whatever the outcome of the one before (failures are logged by the handler),
// until a statement fails because of the output's file or its disk: the steps after it are left,
// and the answer is kStop.
Next RunPreparation(const PreparationSequence& sequence, DatabaseHandler& output, RunLog& log);
