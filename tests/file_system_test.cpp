// The operating system's files as the run opens them to append: a file created where it is
// missing, writes after what it holds (also what another writer added meanwhile), byte for byte;
// and the lock one run at a time may hold, across processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct AppendCase {
  const char* name;
  std::optional<std::string> there;  // the file's bytes before it is opened; none: no file
  bool is_folder;                    // the path names a folder
  std::string first;                 // appended through the file opened
  std::string added_meanwhile;       // then by another writer, past the first
  std::string second;                // then through the file opened again
  std::optional<std::string> after;  // the file's bytes in the end; none: it cannot be opened
};
void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

// Line ends, a zero byte and the end-of-text mark, each of which a text mode would change.
const std::string kEveryKindOfByte("b\nc\r\n\0\x1a", 7);

const AppendCase kAppendCases[] = {
    {"CreatesAMissingFile", std::nullopt, false, "first line\n", "", "", "first line\n"},
    {"WritesAfterTheBytesThere", "earlier run\n", false, "this run\n", "", "",
     "earlier run\nthis run\n"},
    {"WritesAfterWhatAnotherWriterAddedMeanwhile", "", false, "one\n", "two\n", "three\n",
     "one\ntwo\nthree\n"},
    {"WritesEveryByteAsItIs", "a\r\n", false, kEveryKindOfByte, "", "d\r",
     "a\r\n" + kEveryKindOfByte + "d\r"},
    {"FolderCannotBeOpened", std::nullopt, true, "", "", "", std::nullopt},
};

class OpenToAppendTest : public ::testing::TestWithParam<AppendCase> {
 protected:
  ScopedWorkDir dir_;
  std::string path_ = dir_.File("Zendrik_Log.txt");
  FileSystem files_;
};

TEST_P(OpenToAppendTest, WritesGoAfterWhatTheFileHolds) {
  const AppendCase& c = GetParam();
  if (c.there) WriteFile(path_, *c.there);
  if (c.is_folder) fs::create_directory(path_);

  std::unique_ptr<WritableFile> file = files_.OpenToAppend(path_);
  if (!c.after) {
    EXPECT_EQ(file, nullptr);
    return;
  }
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Append(c.first.data(), c.first.size()));
  if (!c.added_meanwhile.empty()) {
    std::ofstream(path_, std::ios::binary | std::ios::app) << c.added_meanwhile;
  }
  ASSERT_TRUE(file->Append(c.second.data(), c.second.size()));
  EXPECT_TRUE(file->Sync());
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(path_), *c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenToAppendTest, ::testing::ValuesIn(kAppendCases),
                         [](const ::testing::TestParamInfo<AppendCase>& info) {
                           return info.param.name;
                         });

// Readable and writable by every user, as far as the umask allows: here it takes nothing away.
TEST(OpenToAppendModeTest, FileCreatedIsReadableAndWritableByAll) {
  ScopedWorkDir dir;
  const std::string path = dir.File("Zendrik_Log.txt");
  FileSystem files;
  const mode_t umask_before = umask(0);
  const bool opened = files.OpenToAppend(path) != nullptr;
  umask(umask_before);
  ASSERT_TRUE(opened);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
}

// The lock that keeps a second run out of a folder: one holder at a time, in any process, and
// the lock goes with its holder, also one that is killed.
TEST(FileLockTest, OneHolderAtATimeAcrossProcessesAndTheLockGoesWithItsHolder) {
  ScopedWorkDir dir;
  const std::string path = dir.File("lock");
  FileSystem files;
  std::unique_ptr<FileLock> lock;
  ASSERT_EQ(files.TryLock(path, lock), FileSystem::LockResult::kLocked);
  std::unique_ptr<FileLock> second;
  EXPECT_EQ(files.TryLock(path, second), FileSystem::LockResult::kHeldElsewhere);
  EXPECT_EQ(second, nullptr);
  lock.reset();

  // A holder that dies without letting go (killed) leaves the file, but not the lock.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::unique_ptr<FileLock> held;
    FileSystem own;
    _exit(own.TryLock(path, held) == FileSystem::LockResult::kLocked ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(files.TryLock(path, lock), FileSystem::LockResult::kLocked);
}

}  // namespace
