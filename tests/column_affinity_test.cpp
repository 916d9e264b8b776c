// An output column's affinity (ColumnAffinity.h) held against the engine: the affinity each
// declared type gets; the rules by which a copy binds an integer as it is, or a real as the
// engine reads its text back, instead of as its text, for every affinity and every kind of value
// a flight log may hold, what each way of binding stores; and the affinities of the columns an
// INSERT fills, in the real output tables too.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "db/ColumnAffinity.h"
#include "db/Connection.h"
#include "db/QueryStream.h"
#include "db/ReadAhead.h"
#include "db/RowBatch.h"
#include "db/ValueText.h"
#include "schema/TransferStages.h"
#include "tests/RealSamples.h"
#include "tests/TestSupport.h"

namespace {

// Declared types of output columns: one or more for each of the engine's rules, and names whose
// parts would match more than one rule, where the order of the rules decides.
const char* const kDeclaredTypes[] = {
    "integer", "INT", "BIGINT UNSIGNED", "varchar(20)", "nvarchar(10)", "text", "CLOB", "blob", "",
    "real", "double", "DOUBLE PRECISION", "float", "datetime", "boolean", "numeric",
    "decimal(10,5)",
    // INT wherever it stands, before anything else; TEXT before BLOB; BLOB before REAL.
    "FLOATING POINT", "CHARINT", "TEXTBLOB", "BLOB REAL", "REAL BLOB", "STRING",
    // A type of blanks only, quoted, is still a type, which no rule matches: NUMERIC.
    "\"  \""};

// One value as an SQL expression, and the storage class the engine gives it.
struct SourceValue {
  const char* sql;
  int type;
};
const SourceValue kSourceValues[] = {
    {"0", SQLITE_INTEGER},
    {"-1", SQLITE_INTEGER},
    {"12", SQLITE_INTEGER},
    {"9223372036854775807", SQLITE_INTEGER},
    {"-9223372036854775808", SQLITE_INTEGER},
    {"9007199254740993", SQLITE_INTEGER},  // 2^53 + 1: no double holds it
    {"-9007199254740993", SQLITE_INTEGER},
    {"0.1", SQLITE_FLOAT},
    {"-0.0", SQLITE_FLOAT},
    {"3.0", SQLITE_FLOAT},
    {"1e300", SQLITE_FLOAT},
    {"4.5e-308", SQLITE_FLOAT},
    {"1.0 / 3", SQLITE_FLOAT},
    {"0.1 + 0.2", SQLITE_FLOAT},
    {"9007199254740993.0", SQLITE_FLOAT},
    {"'12'", SQLITE_TEXT},
    {"' 12 '", SQLITE_TEXT},
    {"'0x10'", SQLITE_TEXT},
    {"'1e3'", SQLITE_TEXT},
    {"''", SQLITE_TEXT},
    {"'12.0'", SQLITE_TEXT},
    {"'-0'", SQLITE_TEXT},
    {"'9223372036854775808'", SQLITE_TEXT},
    {"'a' || char(0) || 'b'", SQLITE_TEXT},
    {"x''", SQLITE_BLOB},
    {"x'3132'", SQLITE_BLOB},
    {"x'00ff'", SQLITE_BLOB},
    {"NULL", SQLITE_NULL},
};

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, Closer>;
using Stmt = std::unique_ptr<sqlite3_stmt, Closer>;

Db OpenMemory() {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  return Db(db);
}

Stmt Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db) << " in: " << sql;
  return Stmt(statement);
}

void Exec(sqlite3* db, const std::string& sql) {
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db) << " in: " << sql;
}

// A value as the engine holds it: its storage class and its exact content (a real to the bit).
struct Stored {
  int type = SQLITE_NULL;
  std::string content;
  bool operator==(const Stored& other) const {
    return type == other.type && content == other.content;
  }
};
std::ostream& operator<<(std::ostream& out, const Stored& value) {
  static const char* const kClasses[] = {"", "integer", "real", "text", "blob", "null"};
  return out << kClasses[value.type] << ":" << value.content;
}

Stored StoredAt(sqlite3_stmt* statement, int column) {
  Stored value;
  value.type = sqlite3_column_type(statement, column);
  switch (value.type) {
    case SQLITE_INTEGER:
      value.content = std::to_string(sqlite3_column_int64(statement, column));
      break;
    case SQLITE_FLOAT: {
      char exact[64];
      std::snprintf(exact, sizeof exact, "%a", sqlite3_column_double(statement, column));
      value.content = exact;
      break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* bytes = sqlite3_column_blob(statement, column);
      value.content.assign(static_cast<const char*>(bytes),
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)));
      break;
    }
    default:
      break;
  }
  return value;
}

// One column of declared type `type` in a database of its own, into which values go one by one.
class OutputColumn {
 public:
  explicit OutputColumn(const std::string& type) {
    EXPECT_TRUE(connection_.Open(":memory:").Done());
    Exec(db(), "CREATE TABLE Output(v " + type + ");");
    insert_ = Prepare(db(), "INSERT INTO Output(v) VALUES(?1);");
    read_ = Prepare(db(), "SELECT v FROM Output WHERE rowid = last_insert_rowid();");
  }

  // The column's affinity as the copy learns it from the output's schema.
  Affinity CopysAffinity() {
    const std::vector<Affinity> affinities = InsertAffinities(connection_, "Output", " ");
    EXPECT_EQ(affinities.size(), 1u);
    return affinities.empty() ? Affinity::kBlob : affinities[0];
  }
  // What the column stores of `text` bound as text, up to its first zero byte.
  Stored OfText(const char* text) {
    sqlite3_bind_text(insert_.get(), 1, text, -1, SQLITE_TRANSIENT);
    return Store();
  }
  // What it stores of `integer` bound as it is.
  Stored OfInteger(int64_t integer) {
    sqlite3_bind_int64(insert_.get(), 1, integer);
    return Store();
  }
  // What it stores of `real` bound as it is.
  Stored OfReal(double real) {
    sqlite3_bind_double(insert_.get(), 1, real);
    return Store();
  }

 private:
  sqlite3* db() const { return connection_.Handle(); }
  Stored Store() {
    EXPECT_EQ(sqlite3_step(insert_.get()), SQLITE_DONE) << sqlite3_errmsg(db());
    sqlite3_reset(insert_.get());
    EXPECT_EQ(sqlite3_step(read_.get()), SQLITE_ROW);
    const Stored stored = StoredAt(read_.get(), 0);
    sqlite3_reset(read_.get());
    return stored;
  }

  // Declared before the statements, which are finalized first.
  Connection connection_;
  Stmt insert_;
  Stmt read_;
};

// The affinity the engine gives each column that `select` returns on `db`: a table made from a
// query declares each of its columns by the affinity of the column's expression.
std::vector<Affinity> EngineAffinities(sqlite3* db, const std::string& select) {
  Exec(db, "DROP TABLE IF EXISTS temp.Probe; CREATE TEMP TABLE Probe AS " + select + ";");
  std::vector<Affinity> affinities;
  const Stmt types = Prepare(db, "SELECT type FROM pragma_table_info('Probe', 'temp');");
  while (sqlite3_step(types.get()) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(types.get(), 0));
    if (type == "INT") {
      affinities.push_back(Affinity::kInteger);
    } else if (type == "TEXT") {
      affinities.push_back(Affinity::kText);
    } else if (type == "REAL") {
      affinities.push_back(Affinity::kReal);
    } else if (type == "NUM") {
      affinities.push_back(Affinity::kNumeric);
    } else {
      EXPECT_EQ(type, "") << "an affinity the engine names in a way this test does not know";
      affinities.push_back(Affinity::kBlob);
    }
  }
  return affinities;
}

const char* NameOf(Affinity affinity) {
  switch (affinity) {
    case Affinity::kInteger:
      return "INTEGER";
    case Affinity::kText:
      return "TEXT";
    case Affinity::kBlob:
      return "BLOB";
    case Affinity::kReal:
      return "REAL";
    case Affinity::kNumeric:
      return "NUMERIC";
  }
  return "?";
}

std::vector<std::string> Names(const std::vector<Affinity>& affinities) {
  std::vector<std::string> names;
  for (const Affinity affinity : affinities) names.emplace_back(NameOf(affinity));
  return names;
}

std::string TestName(const std::string& type) {
  std::string name;
  for (const char c : type) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name.empty() ? "NoType" : "Type_" + name;
}

class ColumnAffinityTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A declared type as it stands in a column definition.
  static std::string Type() { return GetParam(); }
};

TEST_P(ColumnAffinityTest, AffinityOfTheDeclaredTypeIsTheEngines) {
  const Db db = OpenMemory();
  Exec(db.get(), "CREATE TABLE Typed(v " + Type() + ");");
  const std::vector<Affinity> engine = EngineAffinities(db.get(), "SELECT v FROM Typed");
  ASSERT_EQ(engine.size(), 1u);
  // The type as the output's schema reports it, which is what the copy reads.
  const Stmt declared = Prepare(db.get(), "SELECT type FROM pragma_table_info('Typed');");
  ASSERT_EQ(sqlite3_step(declared.get()), SQLITE_ROW);
  const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(declared.get(), 0));
  EXPECT_STREQ(NameOf(AffinityOfType(type)), NameOf(engine[0])) << "declared type [" << type << "]";
}

// For every integer, binding it as it is stores the very value and storage class that its text
// stores exactly where the rule says so: the rule is safe, and it is not narrower than it must be.
TEST_P(ColumnAffinityTest, IntegerGoesAsItIsExactlyWhereItStoresAsItsText) {
  const Db source = OpenMemory();
  OutputColumn output(Type());
  const Affinity affinity = output.CopysAffinity();
  const bool rule = IntegerStoresAsItsText(affinity);
  for (const SourceValue& value : kSourceValues) {
    if (value.type != SQLITE_INTEGER) continue;
    const Stmt select = Prepare(source.get(), std::string("SELECT ") + value.sql);
    ASSERT_EQ(sqlite3_step(select.get()), SQLITE_ROW);
    ASSERT_EQ(sqlite3_column_type(select.get(), 0), SQLITE_INTEGER) << value.sql;
    const Stored as_text =
        output.OfText(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0)));
    const Stored as_it_is = output.OfInteger(sqlite3_column_int64(select.get(), 0));
    EXPECT_EQ(rule, as_it_is == as_text)
        << value.sql << " into a column of type [" << Type() << "], " << NameOf(affinity)
        << ": as text " << as_text << ", as it is " << as_it_is;
  }
}

// For reals of every hard class (and each negated), binding the number the engine reads back
// from a real's text stores the very value and storage class that the text stores, in a column of
// each declared type for which the rule says so.
TEST(RealReadBackTest, StoresAsItsTextWhereTheRuleSaysSo) {
  size_t types_with_the_rule = 0;
  for (const char* type : kDeclaredTypes) {
    OutputColumn output(type);
    if (!RealStoresAsItsReadBack(output.CopysAffinity())) continue;
    ++types_with_the_rule;
    std::mt19937_64 random(20261218);
    size_t read_back_count = 0;
    for (size_t c = 0; c < kRealClassCount; ++c) {
      for (int i = 0; i < 100; ++i) {
        const double drawn = kRealClasses[c].draw(random);
        for (const double value : {drawn, -drawn}) {
          double read_back = 0;
          if (!RealAsReadBack(value, read_back)) continue;
          ++read_back_count;
          char text[kRealTextSize];
          RealAsText(value, text);
          ASSERT_EQ(output.OfReal(read_back), output.OfText(text))
              << kRealClasses[c].name << ": " << text << " into a column of type [" << type << "]";
        }
      }
    }
    // Most reals are read back by the program itself, not left to the engine.
    EXPECT_GT(read_back_count, kRealClassCount * 100) << type;
  }
  // INTEGER, REAL and NUMERIC columns among the declared types.
  EXPECT_GE(types_with_the_rule, 3u);
}

// The copy itself, read ahead with the rules' integer and real columns, stores every kind of
// value exactly as its text would be stored: integers go as they are, and reals as the engine
// reads their text back, only where the rules allow, and every other storage class goes as its
// text, whatever the rules say of the column.
TEST_P(ColumnAffinityTest, ReadAheadCopyStoresEveryValueAsItsText) {
  ScopedWorkDir dir;
  const std::string path = dir.File("source.sqb");
  std::string fill = "BEGIN; CREATE TABLE Source(v);";
  for (const SourceValue& value : kSourceValues) {
    fill += std::string("INSERT INTO Source VALUES(") + value.sql + ");";
  }
  RunSql(path, fill + "COMMIT;");
  ASSERT_EQ(Dump(path, "SELECT count(*) FROM Source WHERE typeof(v) = 'integer'"),
            std::vector<std::string>{"integer:7"});

  // Each value's text as the engine gives it, read beside the copy.
  std::vector<std::string> texts;
  for (const std::string& line : Dump(path, "SELECT v FROM Source ORDER BY rowid")) {
    texts.push_back(line.substr(line.find(':') + 1));
  }

  OutputColumn copied(Type());
  OutputColumn reference(Type());
  Connection connection;
  ASSERT_TRUE(connection.Open(path).Done());
  auto rows = std::make_unique<QueryStream>(std::move(connection), "SELECT v FROM Source",
                                            "\"Source\"", SourceReads::kShortTransactions);
  const uint32_t count = rows->Count();
  ASSERT_EQ(count, std::size(kSourceValues));
  ASSERT_TRUE(rows->ReadsInShortTransactions());
  size_t row = 0;
  {
    const Affinity affinity = copied.CopysAffinity();
    ReadAhead ahead(std::move(rows), count, {IntegerStoresAsItsText(affinity)},
                    {RealStoresAsItsReadBack(affinity)});
    while (const std::unique_ptr<RowBatch> batch = ahead.Next()) {
      for (size_t in_batch = 0; in_batch < batch->Rows(); ++in_batch, ++row) {
        ASSERT_LT(row, texts.size());
        const RowBatch::Kind kind = batch->KindOf(in_batch, 0);
        // A real handed over is bound by the writer as RowWriter binds it: the number read back
        // where the rule allows and it can be, else the text the engine would give.
        char real_text[kRealTextSize];
        double read_back = 0;
        const bool as_read_back = kind == RowBatch::Kind::kReal &&
                                  RealStoresAsItsReadBack(affinity) &&
                                  RealAsReadBack(batch->Real(in_batch, 0), read_back);
        if (kind == RowBatch::Kind::kReal) RealAsText(batch->Real(in_batch, 0), real_text);
        const Stored stored =
            kind == RowBatch::Kind::kInteger ? copied.OfInteger(batch->Integer(in_batch, 0))
            : as_read_back                   ? copied.OfReal(read_back)
                                             : copied.OfText(kind == RowBatch::Kind::kReal
                                                                 ? real_text
                                                                 : batch->Text(in_batch, 0));
        EXPECT_EQ(stored, reference.OfText(texts[row].c_str()))
            << kSourceValues[row].sql << " into a column of type [" << Type() << "]";
        EXPECT_TRUE(kind != RowBatch::Kind::kInteger || kSourceValues[row].type == SQLITE_INTEGER)
            << kSourceValues[row].sql << " went as an integer";
        EXPECT_TRUE(kind != RowBatch::Kind::kReal || kSourceValues[row].type == SQLITE_FLOAT)
            << kSourceValues[row].sql << " went as a real";
      }
    }
  }
  EXPECT_EQ(row, std::size(kSourceValues));
}

INSTANTIATE_TEST_SUITE_P(DeclaredTypes, ColumnAffinityTest, ::testing::ValuesIn(kDeclaredTypes),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return TestName(info.param) + "_" + std::to_string(info.index);
                         });

// The affinities of the columns each copy stage fills, in the real output tables, are the
// engine's affinities of the same columns.
TEST(InsertAffinitiesTest, ColumnsTheStagesFillInTheRealOutputTables) {
  ScopedWorkDir dir;
  for (const TransferStage& stage : kTransferStages) {
    SCOPED_TRACE(stage.output_table);
    const std::string path = dir.File(std::string(stage.output_table) + ".sqb");
    RunSql(path, OutputTableSql(stage.output_table));
    Connection output;
    ASSERT_TRUE(output.Open(path).Done());
    // The list without its parentheses names the same columns in a query; a blank one, all.
    std::string columns = stage.column_list;
    const size_t open = columns.find('(');
    columns =
        open == std::string::npos ? "*" : columns.substr(open + 1, columns.rfind(')') - open - 1);
    const Db db = OpenMemory();
    Exec(db.get(), OutputTableSql(stage.output_table));
    const std::vector<Affinity> engine =
        EngineAffinities(db.get(), "SELECT " + columns + " FROM \"" + stage.output_table + "\"");
    ASSERT_FALSE(engine.empty());
    EXPECT_EQ(Names(InsertAffinities(output, stage.output_table, stage.column_list)),
              Names(engine));
  }
}

// Column lists as an INSERT may give them, on a table with a generated column, which takes no
// value.
struct ListCase {
  const char* name;
  const char* table;
  const char* column_list;
  std::vector<Affinity> expected;  // empty: the copy must not rely on any column's affinity
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

const ListCase kListCases[] = {
    {"BlankListIsEveryColumnButTheGeneratedOne",
     "Mixed",
     " ",
     {Affinity::kInteger, Affinity::kText, Affinity::kBlob, Affinity::kReal}},
    {"EmptyListIsEveryColumn",
     "Mixed",
     "",
     {Affinity::kInteger, Affinity::kText, Affinity::kBlob, Affinity::kReal}},
    {"ListedInTheListsOrderWhateverTheCase",
     "Mixed",
     "(d, A,b )",
     {Affinity::kReal, Affinity::kInteger, Affinity::kText}},
    {"ListWithBlanksAfterIt", "Mixed", "(Bare)  ", {Affinity::kBlob}},
    {"MissingColumnGivesNone", "Mixed", "(a, Missing, b)", {}},
    {"GeneratedColumnGivesNone", "Mixed", "(a, Twice)", {}},
    {"MissingTableGivesNone", "Nowhere", " ", {}},
    {"MissingTableWithAListGivesNone", "Nowhere", "(a)", {}},
};

class InsertAffinitiesListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(InsertAffinitiesListTest, AffinitiesOfTheColumnsTheInsertFills) {
  ScopedWorkDir dir;
  const std::string path = dir.File("output.sqb");
  RunSql(path, "CREATE TABLE Mixed(a INTEGER, b varchar(8), Bare, Twice AS (a * 2), d double);");
  Connection output;
  ASSERT_TRUE(output.Open(path).Done());
  EXPECT_EQ(Names(InsertAffinities(output, GetParam().table, GetParam().column_list)),
            Names(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Lists, InsertAffinitiesListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                           return info.param.name;
                         });

}  // namespace
