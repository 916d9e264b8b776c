// Power cuts: a whole run is recorded call by call through both ways it reaches the disk (the
// engine's file layer and the file-system seam) and replayed on a simulated disk, which is cut
// just before and just after every flush, new name, rename and removal of the run, and at a
// sample of the writes between them, keeping of what was not yet flushed nothing, everything, an
// in-order part with its last write torn, or random sectors. What a cut leaves must keep the
// promise: the flight log untouched; the last complete run's pair or the new run's whole in the
// outputs or in the backups, never a mix and never a file that looks complete and is not; and the
// next run there must give the outputs of an uninterrupted run, its log saying nothing false. A
// cut after the run's end, whatever it keeps of what was not flushed, leaves the folder as the run
// left it: the new pair in the outputs, their marks gone for good.
//
// The moments and the random choices come from a seed, printed; ZENDRIK_POWER_CUT_SEED repeats
// them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"
#include "tests/reliability/AnsweringDesktop.h"
#include "tests/reliability/DiskRecorder.h"
#include "tests/reliability/FolderClaims.h"
#include "tests/reliability/FolderVerdict.h"
#include "tests/reliability/NoFlushDisk.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/reliability/SimulatedDisk.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr int kFlights = 2000;
// Moments drawn at random among all of a run's, beside those at its flushes and renames.
constexpr int kSampledMoments = 60;
// Cuts whose failures are told in full; the rest are counted.
constexpr int kFailuresTold = 4;
const char kSeedVariable[] = "ZENDRIK_POWER_CUT_SEED";
const CutKeeps kAllKeeps[] = {CutKeeps::kFlushedOnly, CutKeeps::kEverything,
                              CutKeeps::kInOrderTornLast, CutKeeps::kRandomSectors};

// The earlier runs converted older states of the same log: the same rows under other texts, so
// that no file of one run can pass for another's.
const char kLastTexts[] =
    "UPDATE Aircraft SET Registration = 'LAST-' || Registration;"
    "UPDATE Flights SET Callsign = 'LAST-' || Callsign;"
    "UPDATE Sessions SET EndTime = 'LAST';";
const char kOlderTexts[] =
    "UPDATE Aircraft SET Registration = 'OLDER-' || Registration;"
    "UPDATE Flights SET Callsign = 'OLDER-' || Callsign;"
    "UPDATE Sessions SET EndTime = 'OLDER';";

// The complete pair a run made.
struct RunPair {
  std::string name;
  Lines qarx;
  Lines lorvex;
};

struct Scenario {
  const char* name;
  // 0: the run goes into an empty folder. 1: the last complete run's pair is in the outputs, and
  // there are no backups. 2: an older run's pair is in the backups as well.
  int earlier_runs;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// What one side of the folder (the outputs, or the backups) holds.
struct SideVerdict {
  const RunPair* pair = nullptr;  // the run whose complete pair it is, if it is one
  std::string description;
};

// Judges the side whose files start at `first` in FolderVerdict's order (0: the outputs, 2: the
// backups), against the runs whose files it may hold; adds a problem for a file that is
// unreadable or damaged, one that looks complete but is none of those runs', a backup without a
// table, and a mix where `mix_allowed` is false.
SideVerdict JudgeSide(const FolderVerdict& folder, int first, const std::string& side,
                      const std::vector<const RunPair*>& may_hold, bool mix_allowed,
                      Lines& problems) {
  const RunPair* runs[2] = {nullptr, nullptr};
  std::string words[2];
  for (int i = 0; i < 2; ++i) {
    const FileVerdict& file = folder.files[first + i];
    const std::string name = kJudgedNames[first + i];
    words[i] = NameOf(file.kind);
    if (file.kind == FileVerdict::kUnreadable || file.kind == FileVerdict::kDamaged) {
      problems.push_back(name + " is " + words[i] + ": " + file.detail);
    } else if (file.kind == FileVerdict::kEmpty && first >= 2) {
      // An output without a table is no output; as a backup, a run that cannot finish would put
      // it back as the last complete file, where it carries no mark.
      problems.push_back(name + " holds no table and no unfinished mark");
    } else if (file.kind == FileVerdict::kLooksComplete) {
      std::string runs_named;
      for (const RunPair* pair : may_hold) {
        if ((i == 0 ? pair->qarx : pair->lorvex) == file.content) runs[i] = pair;
        runs_named += (runs_named.empty() ? "the " : " or the ") + pair->name + " run's";
      }
      if (runs[i] != nullptr) {
        words[i] = runs[i]->name;
      } else {
        words[i] = "looks complete but is not";
        problems.push_back(name + " carries no unfinished mark, but is not " +
                           (runs_named.empty() ? "any run's" : runs_named) + " (" +
                           std::to_string(file.content.size()) + " lines of content)");
      }
    }
  }
  if (!mix_allowed && runs[0] != nullptr && runs[1] != nullptr && runs[0] != runs[1]) {
    problems.push_back("the " + side + " are a mix: Qarx of the " + runs[0]->name +
                       " run, Lorvex of the " + runs[1]->name + " run");
  }
  SideVerdict verdict;
  if (runs[0] != nullptr && runs[0] == runs[1]) {
    verdict.pair = runs[0];
    verdict.description = runs[0]->name + " pair";
  } else if (folder.files[first].kind == FileVerdict::kAbsent &&
             folder.files[first + 1].kind == FileVerdict::kAbsent) {
    verdict.description = "none";
  } else {
    verdict.description = "Qarx " + words[0] + ", Lorvex " + words[1];
  }
  return verdict;
}

// The folder's files by name with their sizes, and what the judge made of each output and backup.
std::string Listing(const FolderContent& content, const FolderVerdict& verdict) {
  std::string listing;
  for (const auto& [name, bytes] : content) {
    listing += "  " + name + ": " + std::to_string(bytes.size()) + " bytes\n";
  }
  for (int i = 0; i < kJudgedFiles; ++i) {
    listing +=
        std::string("  judged ") + kJudgedNames[i] + ": " + NameOf(verdict.files[i].kind) + "\n";
  }
  return listing;
}

// Whether each output and backup is judged the same, content and all, in both folders.
bool SameFiles(const FolderVerdict& one, const FolderVerdict& other) {
  for (int i = 0; i < kJudgedFiles; ++i) {
    if (one.files[i].kind != other.files[i].kind ||
        one.files[i].content != other.files[i].content) {
      return false;
    }
  }
  return true;
}

// One cut's outcome: what it left (for the tally), and every broken promise.
struct CutOutcome {
  std::string left;
  Lines problems;
  std::string listing;
  bool as_the_run_left = false;  // the outputs and backups are the uninterrupted run's
};

// What the cuts left, how many broke the promise and how: the first few told in full.
class CutTally {
 public:
  void Count(const CutOutcome& outcome, const std::function<std::string()>& moment) {
    ++cuts_;
    ++left_[outcome.left];
    if (outcome.problems.empty()) return;
    for (const std::string& line : outcome.problems) ++broken_[line.substr(0, line.find('\n'))];
    if (++failed_ > kFailuresTold) return;
    std::string told;
    for (const std::string& line : outcome.problems) told += "  " + line + "\n";
    ADD_FAILURE() << moment() << ":\n" << told << "the folder the cut left:\n" << outcome.listing;
  }
  void Print(std::ostream& out) const {
    for (const auto& [left, count] : left_) out << "  " << count << " left " << left << "\n";
    for (const auto& [problem, count] : broken_) {
      out << "  " << count << " cuts broke it: " << problem << "\n";
    }
  }
  int cuts() const { return cuts_; }
  int failed() const { return failed_; }

 private:
  std::map<std::string, int> left_;
  std::map<std::string, int> broken_;  // each problem's first line
  int cuts_ = 0;
  int failed_ = 0;
};

class PowerCutTest : public ::testing::TestWithParam<Scenario> {
 protected:
  PowerCutTest() {
    fs::create_directory(log_dir_);
    fs::create_directory(folder_);
    RunSql(source_, GeneratedFlightLog(kFlights));
    source_bytes_ = ReadFile(source_);
  }

  // Runs the conversion of `source` into the folder without a cut, on the system's own files;
  // gives its run log and boxes.
  std::pair<std::string, std::string> Run(const std::string& source, FileSystem& files) {
    fs::remove(kRunLogName);
    fs::remove(boxes_);
    AnsweringDesktop desktop(source, folder_, boxes_);
    RunImport(desktop, files);
    return {RunLogText(), ReadFile(boxes_)};
  }

  FolderVerdict Judge() { return JudgeFolder(folder_, scratch_); }

  // The earlier runs of the scenario, and the pairs they left.
  void MakeTheFolderOfEarlierRuns();
  // The run that is cut, recorded without a cut; checks the record against the files it left.
  void RecordTheRun();
  // Cuts the recorded run at its moments and checks what each cut leaves.
  void CutEverywhere(uint64_t seed);
  std::vector<size_t> Moments(uint64_t seed) const;
  CutOutcome CheckCut(const FolderContent& left);
  void CheckTheNextRun(const FolderVerdict& before, CutOutcome& outcome);
  std::string Moment(size_t at, CutKeeps keeps, uint64_t seed) const;

  ScopedWorkDir dir_;
  std::string log_dir_ = dir_.File("log");
  std::string source_ = dir_.File("log/flight-log.sqb");
  std::string folder_ = ResolvedPath(dir_.File("display"));
  std::string scratch_ = dir_.File("judged");
  std::string boxes_ = dir_.File("boxes.txt");
  std::string source_bytes_;

  std::optional<RunPair> older_;
  std::optional<RunPair> last_;  // the last complete run before the one that is cut
  RunPair new_;                  // the run that is cut
  FolderContent start_;
  FolderVerdict start_verdict_;
  std::vector<DiskEvent> events_;
  RestOfRun uninterrupted_;  // what the uninterrupted run logged and showed, but for the folder
  FolderVerdict run_left_;   // the outputs and backups the uninterrupted run left
};

void PowerCutTest::MakeTheFolderOfEarlierRuns() {
  FileSystem files;
  const std::pair<const char*, const char*> kEarlier[] = {{"older", kOlderTexts},
                                                          {"last complete", kLastTexts}};
  for (int run = 2 - GetParam().earlier_runs; run < 2; ++run) {
    const std::string source = dir_.File(std::string("log/") + kEarlier[run].first + ".sqb");
    RunSql(source, GeneratedFlightLog(kFlights) + kEarlier[run].second);
    Run(source, files);
    const FolderVerdict made = Judge();
    (run == 0 ? older_ : last_) =
        RunPair{kEarlier[run].first, made.files[0].content, made.files[1].content};
  }
  start_ = FolderFiles(folder_);
  start_verdict_ = Judge();
}

void PowerCutTest::RecordTheRun() {
  DiskEventLog record;
  std::pair<std::string, std::string> said;
  {
    RecordingEngineLayer engine(record);
    RecordingFileSystem files(record);
    said = Run(source_, files);
  }
  events_ = record.Take();
  const FolderVerdict made = Judge();
  new_ = RunPair{"new", made.files[0].content, made.files[1].content};
  run_left_ = made;
  ASSERT_EQ(made.files[0].kind, FileVerdict::kLooksComplete);
  ASSERT_EQ(made.files[1].kind, FileVerdict::kLooksComplete);
  Lines falsehoods;
  uninterrupted_ = CheckFolderClaims(said.first, said.second, start_verdict_, made, falsehoods);
  EXPECT_EQ(falsehoods, Lines{}) << "the uninterrupted run";

  // The record must account for every change the run made: replayed whole, it gives the folder
  // the run left (but the folder lock's file, whose removal goes by no call the record sees).
  // Replaying refuses a change outside the folder, so that no cut can leave the flight log other
  // than it was.
  SimulatedDisk disk(folder_, start_);
  std::string problem;
  for (const DiskEvent& event : events_) ASSERT_TRUE(disk.Apply(event, &problem)) << problem;
  std::mt19937_64 unused;
  FolderContent replayed = disk.AfterCut(CutKeeps::kEverything, unused);
  replayed.erase(".Zendrik.lock");
  ASSERT_TRUE(replayed == FolderFiles(folder_))
      << "the record does not give the folder the run left";
  ASSERT_EQ(ReadFile(source_), source_bytes_) << "the uninterrupted run changed the flight log";
}

// Just before and just after each event that orders the disk, at the end, and a sample of the
// rest.
std::vector<size_t> PowerCutTest::Moments(uint64_t seed) const {
  std::set<size_t> moments = {events_.size()};
  for (size_t at = 0; at < events_.size(); ++at) {
    if (OrdersTheDisk(events_[at])) moments.insert({at, at + 1});
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<size_t> any(0, events_.size());
  for (int drawn = 0; drawn < kSampledMoments; ++drawn) moments.insert(any(random));
  return {moments.begin(), moments.end()};
}

std::string PowerCutTest::Moment(size_t at, CutKeeps keeps, uint64_t seed) const {
  std::string moment = at < events_.size()
                           ? "cut before event " + std::to_string(at) + " of " +
                                 std::to_string(events_.size()) + " (" + Describe(events_[at]) + ")"
                           : "cut after the run's last event";
  if (at > 0) moment += ", just after: " + Describe(events_[at - 1]);
  return moment + "; the cut kept " + NameOf(keeps) + " of what was not flushed; seed " +
         std::to_string(seed);
}

void PowerCutTest::CutEverywhere(uint64_t seed) {
  // Nothing after the recorded run is cut: the next runs and the judge's reads skip the flushes.
  NoFlushEngineLayer no_flush;
  SimulatedDisk disk(folder_, start_);
  // Many cuts leave the same folder (all that keep only what was flushed between two flushes,
  // say): each folder is checked once, known by its files' hash and size.
  std::map<std::pair<size_t, size_t>, CutOutcome> checked;
  CutTally tally;
  const std::vector<size_t> moments = Moments(seed);
  size_t replayed = 0;
  std::string problem;
  for (size_t moment : moments) {
    for (; replayed < moment; ++replayed) ASSERT_TRUE(disk.Apply(events_[replayed], &problem));
    for (CutKeeps keeps : kAllKeeps) {
      std::seed_seq choice{seed, static_cast<uint64_t>(moment), static_cast<uint64_t>(keeps)};
      std::mt19937_64 random(choice);
      const FolderContent left = disk.AfterCut(keeps, random);
      std::string files;
      for (const auto& [name, bytes] : left) files += name + '\0' + bytes + '\0';
      const auto key = std::make_pair(std::hash<std::string>{}(files), files.size());
      if (checked.count(key) == 0) checked[key] = CheckCut(left);
      CutOutcome outcome = checked[key];
      // The run's last commits removed the outputs' journals; its end flushed those removals, so
      // no journal can come back to roll a complete output back to its mark.
      if (moment == events_.size() && !outcome.as_the_run_left) {
        outcome.problems.push_back(
            "a cut after the run's end did not keep the outputs and backups the run left; it "
            "left " +
            outcome.left);
      }
      tally.Count(outcome, [&] { return Moment(moment, keeps, seed); });
    }
  }
  std::cout << GetParam().name << ": " << tally.cuts() << " cuts at " << moments.size()
            << " moments of " << events_.size() << " events, " << checked.size()
            << " different folders; seed " << seed << " (" << kSeedVariable << " repeats it)\n";
  tally.Print(std::cout);
  EXPECT_EQ(tally.failed(), 0) << "cuts that broke the promise, of " << tally.cuts();
}

CutOutcome PowerCutTest::CheckCut(const FolderContent& left) {
  fs::remove_all(folder_);
  fs::create_directory(folder_);
  for (const auto& [name, bytes] : left) WriteFile(folder_ + "/" + name, bytes);
  const FolderVerdict before = Judge();
  CutOutcome outcome;
  outcome.listing = Listing(left, before);
  outcome.as_the_run_left = SameFiles(before, run_left_);
  std::vector<const RunPair*> outputs_may_hold = {&new_}, backups_may_hold;
  if (last_) outputs_may_hold.push_back(&*last_);
  for (const std::optional<RunPair>* earlier : {&older_, &last_}) {
    if (*earlier) backups_may_hold.push_back(&**earlier);
  }
  const SideVerdict outputs =
      JudgeSide(before, 0, "outputs", outputs_may_hold, false, outcome.problems);
  // The backups are made one after the other, each whole, before either output changes: between
  // the two they are a mix of the older run and the last complete one, while the outputs are the
  // last complete pair, which the next run backs up whole.
  const SideVerdict backups =
      JudgeSide(before, 2, "backups", backups_may_hold, outputs.pair != nullptr, outcome.problems);
  outcome.left = "outputs: " + outputs.description + "; backups: " + backups.description;
  if (last_ && outputs.pair == nullptr && backups.pair != &*last_) {
    outcome.problems.push_back(
        "the folder holds neither the last complete run's pair nor the new run's");
  }
  CheckTheNextRun(before, outcome);
  return outcome;
}

void PowerCutTest::CheckTheNextRun(const FolderVerdict& before, CutOutcome& outcome) {
  NoFlushFileSystem files;
  const auto [log, boxes] = Run(source_, files);
  const FolderVerdict after = Judge();
  Lines& problems = outcome.problems;
  Lines next;
  const SideVerdict outputs =
      JudgeSide(after, 0, "outputs after the next run", {&new_}, false, next);
  std::vector<const RunPair*> backups_may_hold = {&new_};
  if (last_) backups_may_hold.push_back(&*last_);
  const SideVerdict backups =
      JudgeSide(after, 2, "backups after the next run", backups_may_hold, false, next);
  if (outputs.pair != &new_) {
    next.push_back("the next run did not give the outputs of an uninterrupted run: " +
                   outputs.description);
  }
  if (last_ && backups.pair == nullptr) {
    next.push_back("after the next run the backups are no complete pair: " + backups.description);
  }
  const RestOfRun rest = CheckFolderClaims(log, boxes, before, after, next);
  if (rest.log != uninterrupted_.log || rest.boxes != uninterrupted_.boxes) {
    next.push_back("the next run's log or boxes differ from an uninterrupted run's:\n" + rest.log +
                   rest.boxes);
  }
  if (ReadFile(source_) != source_bytes_ ||
      FolderFiles(log_dir_).size() != 1u + GetParam().earlier_runs) {
    next.push_back("the flight log changed, or files appeared beside it");
  }
  for (const std::string& problem : next) problems.push_back("next run: " + problem);
}

uint64_t SeedOfThisRun() {
  if (const char* given = std::getenv(kSeedVariable)) return std::strtoull(given, nullptr, 10);
  return std::random_device{}();
}

TEST_P(PowerCutTest, NoCutLosesTheLastCompletePairAndTheNextRunEndsAsAnUninterruptedOne) {
  MakeTheFolderOfEarlierRuns();
  RecordTheRun();
  if (HasFatalFailure()) return;
  CutEverywhere(SeedOfThisRun());
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutTest,
                         ::testing::Values(Scenario{"FirstRunIntoAnEmptyFolder", 0},
                                           Scenario{"SecondRunOverTheFirstOnesPair", 1},
                                           Scenario{"RunOverAPairAndItsBackups", 2}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return info.param.name;
                         });

}  // namespace
