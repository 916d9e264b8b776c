// The sample log's tables and indexes. Declared types follow what such logs use; the read
// columns are interleaved with extra ones so that nothing may rely on column positions.
#pragma once

// Every table, empty.
extern const char* const kSchema;

// Built after the rows are in, which is much faster than keeping them up to date. None of
// them covers the columns of a converter query, so those still scan the tables in row order.
extern const char* const kIndexes;

// For the flights-index shape: one index that covers every column the converter reads,
// narrower than the table, so the engine may scan it instead of the table (in another order),
// and one the converter has no use for.
extern const char* const kFlightsIndexes;
