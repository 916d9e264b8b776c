// How an output column converts what goes into it: the affinity its declared type gives it.
#pragma once

#include <string>
#include <vector>

class Connection;

enum class Affinity { kInteger, kText, kBlob, kReal, kNumeric };

// The engine's rules, in their order: a type naming INT is INTEGER; CHAR, CLOB or TEXT is TEXT;
// BLOB or no type at all is BLOB; REAL, FLOA or DOUB is REAL; anything else NUMERIC.
Affinity AffinityOfType(const std::string& declared_type);

// Whether an integer value, bound as it is, stores the very value and type that its text form
// (what the copy otherwise binds) stores in a column of `affinity`: everywhere but BLOB, which
// keeps the text as text.
bool IntegerStoresAsItsText(Affinity affinity);

// Whether a real, bound as the engine reads its text form back (RealAsReadBack), stores the very
// value and type that its text stores in a column of `affinity`: where the column turns text
// into a number, INTEGER, REAL and NUMERIC. TEXT keeps the text, BLOB too.
bool RealStoresAsItsReadBack(Affinity affinity);

// The affinities of the columns that "INSERT INTO <table><column_list>" fills, in order
// (`column_list` is "(a, b)" or blank for every column of the table). Empty when the table or
// one of the columns is not there.
std::vector<Affinity> InsertAffinities(Connection& output, const std::string& table,
                                       const std::string& column_list);
