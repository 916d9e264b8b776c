// The guided run: confirmation, source, validation, folder, backups, the two outputs' fills.
#pragma once

class Desktop;
class FileSystem;

// Performs one whole run through `desktop`, with the files outside the engine (the run log in the
// working directory among them) reached through `files`, logging every step, and returns when the
// run has ended on any of its paths (also where the log was lost: then at once, leaving what it
// was writing as a killed run would); the caller then ends the program with status 0.
void RunImport(Desktop& desktop, FileSystem& files);
// The same on the operating system's own files.
void RunImport(Desktop& desktop);
