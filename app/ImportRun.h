// The guided run: confirmation, source, validation, folder, backups, the five output stages.
#pragma once

class Desktop;

// Performs one whole run through `desktop`, logging every step, and returns when the run has
// ended on any of its paths; the caller then ends the process with status 0.
void RunImport(Desktop& desktop);
