// The test programs' main: a program that ends before it has run all its tests fails, whatever
// status it ends with, so a test that ends the process (as the run log does) cannot pass by it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "db/Connection.h"

namespace {

// The process whose early end is a failure. A child forked by a test, or a death test's child,
// has another id and ends as it likes; its parent judges it.
pid_t guarded_process = 0;

void FailIfEndedEarly() {
  if (guarded_process == 0 || getpid() != guarded_process) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "\nThe test program ended before its tests had finished%s%s%s%s\n",
               test != nullptr ? ", in " : "", test != nullptr ? test->test_suite_name() : "",
               test != nullptr ? "." : "", test != nullptr ? test->name() : "");
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A death test run in a process started afresh for it is meant to end early.
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
    guarded_process = getpid();
    std::atexit(FailIfEndedEarly);
    std::at_quick_exit(FailIfEndedEarly);
  }
  // The engine as the program sets it up.
  SetUpEngineForThisProcess();
  const int status = RUN_ALL_TESTS();
  guarded_process = 0;
  return status;
}
