// How an output column converts what goes into it.
#include "db/ColumnAffinity.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "db/Connection.h"

namespace {

std::string Upper(std::string text) {
  // The cast keeps a byte above 127 from reaching toupper as a negative number, for which its
  // behaviour is undefined.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The names in "(a, b,c)"; empty for a blank list.
std::vector<std::string> ListedColumns(const std::string& column_list) {
  std::vector<std::string> names;
  std::string inside = Trimmed(column_list);
  if (inside.empty()) return names;
  // Only one enclosing pair goes; a list without parentheses is split just the same.
  if (inside.front() == '(' && inside.back() == ')') inside = inside.substr(1, inside.size() - 2);
  size_t start = 0;
  // With <=, the text after the last comma still counts when it is empty: "(a,)" gives "A" and "",
  // and "()" gives a single "". After the last name, start is size + 1, which ends the loop.
  while (start <= inside.size()) {
    const size_t comma = std::min(inside.find(',', start), inside.size());
    names.push_back(Upper(Trimmed(inside.substr(start, comma - start))));
    start = comma + 1;
  }
  return names;
}

}  // namespace

Affinity AffinityOfType(const std::string& declared_type) {
  const std::string type = Upper(declared_type);
  const auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
  // The first match wins, wherever it stands in the type: "FLOATING POINT" has INT inside "POINT",
  // so it is INTEGER and never gets to the FLOA test.
  if (has("INT")) return Affinity::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::kText;
  if (has("BLOB") || type.empty()) return Affinity::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::kReal;
  return Affinity::kNumeric;
}

bool IntegerStoresAsItsText(Affinity affinity) { return affinity != Affinity::kBlob; }

bool RealStoresAsItsReadBack(Affinity affinity) {
  return affinity == Affinity::kInteger || affinity == Affinity::kReal ||
         affinity == Affinity::kNumeric;
}

std::vector<Affinity> InsertAffinities(Connection& output, const std::string& table,
                                       const std::string& column_list) {
  // Column 1 of table_xinfo is the name, 2 the declared type; hidden columns take no values.
  Statement columns;
  if (!output
           .Prepare("SELECT upper(name), type FROM pragma_table_xinfo(?1) WHERE hidden = 0;",
                    columns)
           .Done()) {
    return {};
  }
  columns.BindText(1, table.c_str());
  std::vector<std::string> names;
  std::vector<Affinity> affinities;
  // A table that is not there is no error here: it gives no rows, so both vectors stay empty.
  while (columns.Step() == SQLITE_ROW) {
    names.emplace_back(columns.ColumnText(0));
    affinities.push_back(AffinityOfType(columns.ColumnText(1)));
  }
  const std::vector<std::string> listed = ListedColumns(column_list);
  if (listed.empty()) return affinities;
  std::vector<Affinity> filled;
  for (const std::string& name : listed) {
    const auto found = std::find(names.begin(), names.end(), name);
    // One unknown name empties the whole answer; skipping it would shift every later affinity onto
    // the wrong value. A hidden column counts as unknown, since the query left it out.
    if (found == names.end()) return {};
    filled.push_back(affinities[static_cast<size_t>(found - names.begin())]);
  }
  return filled;
}
