// Tells an output file that a run left unfinished from one that a run completed.
#pragma once

#include <string>

class Connection;

// A run marks each output in the database header (its user_version) before it empties the file,
// and puts the earlier value back once the output's last stage has committed. A file that still
// carries the mark was left half rebuilt by a run that was killed, lost its power or met a fault
// of its file. The mark is set and read only here.
constexpr int kUnfinishedMark = 0x5A454E44;

// Sets the mark on the connected `output` and returns the header value it replaced (0 where
// there was no earlier value or it was the mark itself). Logs nothing.
int MarkUnfinished(Connection& output);
// Puts `earlier_value` back, marking the output finished. Logs nothing.
void MarkFinished(Connection& output, int earlier_value);
// Whether the connected `output` carries the mark; false where its header cannot be read.
bool CarriesUnfinishedMark(Connection& output);
