// Names as a sentence lists them.
#pragma once

#include <string>
#include <vector>

// "A", "A and B", "A, B and C".
inline std::string JoinedNames(const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    joined += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return joined;
}
