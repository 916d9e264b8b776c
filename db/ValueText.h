// The engine's own text form of a value, made outside the engine.
#pragma once

#include <cstddef>

// Room enough for any real's text form and its zero byte.
constexpr size_t kRealTextSize = 40;

// Writes into `text` exactly what the engine gives when it reads the real `value` as text
// ("%!.15g" of its own printf: "0.1", "3.0", "1.0e+300").
void RealAsText(double value, char (&text)[kRealTextSize]);
