// One prepared INSERT of the sample log, bound left to right and run once per row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Shape.h"

struct sqlite3;
struct sqlite3_stmt;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const;
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// With a shaper that changes values, every value passes through it on the way, `kinds` saying
// what each parameter may become (one letter per parameter, as Shape.h lists them). Every
// failure, a miscounted row included, is a Failure. `db` and `shaper` must outlive it.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql, Shaper* shaper = nullptr, const char* kinds = nullptr);

  Insert& Null();
  Insert& Int(std::int64_t v);
  Insert& Real(double v);
  Insert& Text(const std::string& v);
  Insert& Text(const char* v) { return v ? Text(std::string(v)) : Null(); }
  Insert& Text(const std::optional<std::string>& v) { return v ? Text(*v) : Null(); }
  Insert& Int(const std::optional<std::int64_t>& v) { return v ? Int(*v) : Null(); }

  void Run();

 private:
  Insert& Check(int rc);
  Insert& Put(Value v);

  sqlite3* db_;
  StmtPtr stmt_;
  int params_ = 0;
  int index_ = 0;
  Shaper* shaper_ = nullptr;
  const char* kinds_ = nullptr;
};
