// The engine's own text form of a value, made outside the engine.
#pragma once

#include <cstddef>

// Room enough for any real's text form and its zero byte.
constexpr size_t kRealTextSize = 40;

// Writes into `text` exactly what the engine gives when it reads the real `value` as text
// ("%!.15g" of its own printf: "0.1", "3.0", "1.0e+300").
void RealAsText(double value, char (&text)[kRealTextSize]);

// Writes into `stored` the real the engine makes of RealAsText's text of `value` where a column
// of numeric affinity (INTEGER, REAL or NUMERIC) takes that text: its own reading of the digits,
// step by step in its long double arithmetic. Bound as it is, `stored` then goes into such a
// column as the very value and type the text would. False where that is not sure (a value the
// text of which the engine writes itself, one past 10^307 or below 10^-307, a long double of
// another size): the text must go.
bool RealAsReadBack(double value, double& stored);
