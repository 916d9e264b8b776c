// The engine's own text form of a value, made outside the engine.
#include "db/ValueText.h"

#include <sqlite3.h>

void RealAsText(double value, char (&text)[kRealTextSize]) {
  // The engine's printf, with the format it renders a real with when asked for text.
  sqlite3_snprintf(static_cast<int>(kRealTextSize), text, "%!.15g", value);
}
