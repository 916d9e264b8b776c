// The backup of an output: whole and on the disk before the output's first change, the old backup
// kept whole when a copy fails, the engine's lock bytes never read, and one read transaction from
// the check for an unfinished output to the end of the copy.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/ImportRun.h"
#include "db/OutputBackup.h"
#include "db/OutputMark.h"
#include "platform/RunLog.h"
#include "tests/FaultyFileSystem.h"
#include "tests/FileLayer.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char kCouldNotBackUpQarx[] =
    "Could not back up Qarx.sqb, so it was left unchanged and not "
    "rebuilt.";

// Puts the engine's first write to the files under `prefix` (a database and its journal or -wal)
// into the record of file calls, so its place among them shows.
class FirstWriteRecorder : public FileLayer {
 public:
  FirstWriteRecorder(std::string prefix, std::shared_ptr<std::vector<std::string>> calls)
      : FileLayer("zendrik-first-write"), prefix_(std::move(prefix)), calls_(std::move(calls)) {}

 protected:
  bool Watches(const char* path) override {
    return path != nullptr && std::string(path).compare(0, prefix_.size(), prefix_) == 0;
  }
  int Write(sqlite3_file* file, const void* data, int amount, long long offset) override {
    if (!written_) calls_->push_back("EngineWrite " + prefix_);
    written_ = true;
    return FileLayer::Write(file, data, amount, offset);
  }

 private:
  std::string prefix_;
  std::shared_ptr<std::vector<std::string>> calls_;
  bool written_ = false;
};

class OutputBackupTest : public ::testing::Test {
 protected:
  OutputBackupTest() {
    fs::create_directory(folder_);
    RunSql(source_, kGoldenSourceSql);
    Run(files_);  // the earlier outputs
    fs::remove(dir_.File("Zendrik_Log.txt"));
  }

  void Run(FileSystem& files) {
    ScriptedDesktop desktop;
    desktop.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder(folder_);
    RunImport(desktop, files);
    boxes_ = desktop.CallsStartingWith("Message \"Message\"");
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }
  std::string Calls() const {
    std::string calls;
    for (const std::string& call : files_.calls()) calls += call + "\n";
    return calls;
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  FaultyFileSystem files_;
  Lines boxes_;
};

// Each backup is written under a new name, flushed, given its name and the folder flushed, all
// before the engine writes the first byte of its output: a power cut at any moment leaves the
// old backup or the whole new one, never a part.
struct OrderCase {
  const char* name;
  const char* output;
  const char* backup;
  bool write_ahead_log;  // copied by the engine, which flushes the new file as it commits
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class BackupOrderTest : public OutputBackupTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(BackupOrderTest, BackupIsWholeAndOnDiskBeforeTheOutputsFirstWrite) {
  const OrderCase& c = GetParam();
  if (c.write_ahead_log) RunSql(Out(c.output), "PRAGMA journal_mode=WAL;");
  const std::string earlier = ReadFile(Out(c.output));
  {
    FirstWriteRecorder recorder(Out(c.output), files_.shared_calls());
    Run(files_);
  }
  const std::string partial = Out(c.backup) + ".partial";
  Lines order;
  if (!c.write_ahead_log) {
    order = {"Create " + partial + "\n", "Sync " + partial + "\n", "Close " + partial + "\n"};
  }
  order.push_back("Rename " + partial + " " + Out(c.backup) + "\n");
  order.push_back("SyncFolder " + folder_ + "\n");
  order.push_back("EngineWrite " + Out(c.output) + "\n");
  EXPECT_TRUE(HasInOrder(Calls(), order));
  if (!c.write_ahead_log) {
    EXPECT_TRUE(ReadFile(Out(c.backup)) == earlier);
  }
  EXPECT_EQ(Dump(Out(c.backup), "PRAGMA integrity_check"), Lines{"text:ok"});
  EXPECT_FALSE(fs::exists(partial));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BackupOrderTest,
    ::testing::Values(OrderCase{"Qarx", "Qarx.sqb", "Qarx_Backup.sqb", false},
                      OrderCase{"Lorvex", "Lorvex.sqb", "Lorvex_Backup.sqb", false},
                      OrderCase{"QarxInWriteAheadLogMode", "Qarx.sqb", "Qarx_Backup.sqb", true}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// A copy that fails part-way (a disk that fills, a flush the disk refuses) leaves the last good
// backup as it was and no new file beside it; the output it could not back up is not rebuilt.
struct FailedCopyCase {
  const char* name;
  void (*fault)(FaultyFileSystem& files, const std::string& partial);
};

void PrintTo(const FailedCopyCase& c, std::ostream* out) { *out << c.name; }

class FailedCopyTest : public OutputBackupTest,
                       public ::testing::WithParamInterface<FailedCopyCase> {};

TEST_P(FailedCopyTest, OldBackupStaysWholeAndTheOutputIsLeftAsItWas) {
  Run(files_);  // a second run: now there are backups, which must survive the failed copy
  RunSql(Out("Qarx.sqb"), "CREATE TABLE Later(a); INSERT INTO Later VALUES(zeroblob(200000));");
  const std::string qarx = ReadFile(Out("Qarx.sqb"));
  const std::string qarx_backup = ReadFile(Out("Qarx_Backup.sqb"));
  const std::string partial = Out("Qarx_Backup.sqb.partial");
  GetParam().fault(files_, partial);
  Run(files_);

  EXPECT_TRUE(ReadFile(Out("Qarx_Backup.sqb")) == qarx_backup) << "the old backup changed";
  EXPECT_TRUE(ReadFile(Out("Qarx.sqb")) == qarx) << "Qarx.sqb changed";
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(boxes_.at(0),
            "Message \"Message\" \"" + std::string(kCouldNotBackUpQarx) + "\" OK|CENTRE");
  EXPECT_TRUE(HasInOrder(RunLogText(),
                         {std::string(kCouldNotBackUpQarx) + "\nCopied backup file Lorvex.sqb\n"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedCopyTest,
    ::testing::Values(FailedCopyCase{"DiskFullHalfWay",
                                     [](FaultyFileSystem& files, const std::string& partial) {
                                       files.FailWritesTo(partial, 100000);
                                     }},
                      FailedCopyCase{"FlushRefused",
                                     [](FaultyFileSystem& files, const std::string& partial) {
                                       files.FailSyncsOf(partial);
                                     }},
                      FailedCopyCase{"NameCannotBeGiven",
                                     [](FaultyFileSystem& files, const std::string& partial) {
                                       files.FailRenamesTo(partial.substr(0, partial.size() - 8));
                                     }}),
    [](const ::testing::TestParamInfo<FailedCopyCase>& info) { return info.param.name; });

// Nothing may slip in between the check for an unfinished output and its copy: a writer that
// tries to mark the output unfinished right then is kept out until the copy is made.
TEST_F(OutputBackupTest, WriterCannotChangeTheOutputBetweenTheCheckAndTheCopy) {
  const std::string qarx = ReadFile(Out("Qarx.sqb"));
  int writer_result = SQLITE_OK;
  files_.OnNextCreate([&] {
    sqlite3* writer = nullptr;
    sqlite3_open(Out("Qarx.sqb").c_str(), &writer);
    writer_result = sqlite3_exec(
        writer, ("PRAGMA user_version=" + std::to_string(kUnfinishedMark) + ";").c_str(), nullptr,
        nullptr, nullptr);
    sqlite3_close(writer);
  });
  const BackupOutcome outcome =
      BackUpOutput({Out("Qarx.sqb"), Out("Qarx_Backup.sqb"), folder_}, files_, 0);
  EXPECT_EQ(outcome, BackupOutcome::kCopied);
  EXPECT_EQ(writer_result, SQLITE_BUSY);
  EXPECT_TRUE(ReadFile(Out("Qarx_Backup.sqb")) == qarx);
}

// A file past 1 GiB whose lock bytes another program's lock keeps from being read, as Windows
// does: every other byte is copied, and the lock bytes come out as zeros.
class LockedRangeFiles : public FaultyFileSystem {
 public:
  static constexpr long long kLockBytes = 0x40000000;
  static constexpr long long kSize = kLockBytes + (3 << 20);

  explicit LockedRangeFiles(std::string path) : path_(std::move(path)) {}

  bool Exists(const std::string& path) override {
    return path == path_ || FaultyFileSystem::Exists(path);
  }
  std::unique_ptr<ReadableFile> OpenToRead(const std::string& path) override {
    if (path != path_) return FaultyFileSystem::OpenToRead(path);
    return std::make_unique<Reader>(*this);
  }
  std::unique_ptr<WritableFile> Create(const std::string&) override {
    return std::make_unique<Checker>(*this);
  }
  bool Rename(const std::string&, const std::string&) override { return true; }

  // Each byte's value in the file: the same through each block of 64 KiB, never zero.
  static char ByteAt(long long offset) { return static_cast<char>(1 + (offset >> 16) % 250); }
  // The bytes from `offset` on that share its value, up to `amount`.
  static size_t SameValueRun(long long offset, size_t amount) {
    const long long block_end = ((offset >> 16) + 1) << 16;
    return static_cast<size_t>(std::min<long long>(block_end - offset, amount));
  }

  long long bytes_checked = 0;
  long long wrong_bytes = 0;
  bool read_the_lock_bytes = false;

 private:
  struct Reader : ReadableFile {
    explicit Reader(LockedRangeFiles& files) : files(files) {}
    long long Size() override { return kSize; }
    bool ReadAt(long long offset, char* data, size_t amount) override {
      if (offset < kLockBytes + 512 && offset + static_cast<long long>(amount) > kLockBytes) {
        files.read_the_lock_bytes = true;
        return false;
      }
      while (amount > 0) {
        const size_t run = SameValueRun(offset, amount);
        std::memset(data, ByteAt(offset), run);
        data += run;
        offset += static_cast<long long>(run);
        amount -= run;
      }
      return true;
    }
    LockedRangeFiles& files;
  };
  struct Checker : WritableFile {
    explicit Checker(LockedRangeFiles& files) : files(files), expected(1 << 16) {}
    bool Append(const char* data, size_t amount) override {
      while (amount > 0) {
        const long long at = files.bytes_checked;
        const bool in_lock_bytes = at >= kLockBytes && at < kLockBytes + 512;
        size_t run = SameValueRun(at, amount);
        if (at < kLockBytes && at + static_cast<long long>(run) > kLockBytes) {
          run = static_cast<size_t>(kLockBytes - at);
        } else if (in_lock_bytes) {
          run = std::min<size_t>(run, static_cast<size_t>(kLockBytes + 512 - at));
        }
        std::fill(expected.begin(), expected.begin() + run, in_lock_bytes ? '\0' : ByteAt(at));
        if (std::memcmp(data, expected.data(), run) != 0) ++files.wrong_bytes;
        data += run;
        amount -= run;
        files.bytes_checked += static_cast<long long>(run);
      }
      return true;
    }
    bool Sync() override { return true; }
    bool Close() override { return true; }
    LockedRangeFiles& files;
    std::vector<char> expected;
  };

  std::string path_;
};

TEST(LockBytesTest, CopyOfAFilePastOneGibibyteLeavesOutTheLockBytes) {
  ScopedWorkDir dir;
  // The engine cannot open the file (it is not there for it), so it is copied as it is.
  const std::string output = dir.File("Qarx.sqb");
  LockedRangeFiles files(output);
  EXPECT_EQ(BackUpOutput({output, dir.File("Qarx_Backup.sqb"), dir.path().string()}, files, 0),
            BackupOutcome::kCopied);
  EXPECT_FALSE(files.read_the_lock_bytes);
  EXPECT_EQ(files.bytes_checked, LockedRangeFiles::kSize);
  EXPECT_EQ(files.wrong_bytes, 0) << "pieces that differ from the file, or lock bytes not zero";
}

}  // namespace
