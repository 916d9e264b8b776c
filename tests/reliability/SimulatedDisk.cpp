// A disk as a power cut finds it, replaying the record of a run.
#include "tests/reliability/SimulatedDisk.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

// The pieces of a write that a drive writes each whole or not at all: split at every sector
// boundary of the file. Each as its offset within the write and its length.
std::vector<std::pair<size_t, size_t>> SectorsOf(long long offset, size_t amount) {
  std::vector<std::pair<size_t, size_t>> sectors;
  for (size_t at = 0; at < amount;) {
    // The next sector boundary lies beyond the current position, so each round moves on. A write
    // of 600 bytes at offset 500 ends its first piece at 512 and its second at 1024, giving the
    // pieces (0,12), (12,512) and (524,76). An empty write gives none.
    const long long next =
        (offset + static_cast<long long>(at)) / kSectorBytes * kSectorBytes + kSectorBytes;
    const size_t length = std::min(amount - at, static_cast<size_t>(next - offset) - at);
    sectors.emplace_back(at, length);
    at += length;
  }
  return sectors;
}

// Writing past the end fills the gap with zero bytes, as a file does: 2 bytes written at offset 5
// of a 3-byte file make it 7 bytes long, with zeros at 3 and 4.
void WriteInto(std::string& bytes, long long offset, const char* data, size_t amount) {
  const size_t at = static_cast<size_t>(offset);
  if (bytes.size() < at + amount) bytes.resize(at + amount, '\0');
  std::copy(data, data + amount, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

const char* NameOf(CutKeeps keeps) {
  switch (keeps) {
    case CutKeeps::kFlushedOnly:
      return "flushed only";
    case CutKeeps::kEverything:
      return "everything";
    case CutKeeps::kInOrderTornLast:
      return "in order, last write torn";
    case CutKeeps::kRandomSectors:
      return "random sectors";
  }
  return "?";
}

// The starting files have nothing pending and their names count as flushed, so a cut before the
// first event gives back the starting folder.
SimulatedDisk::SimulatedDisk(std::string folder, const FolderContent& start)
    : folder_(std::move(folder)) {
  for (const auto& [name, bytes] : start) {
    const int file = NewFile();
    files_[file].flushed = bytes;
    flushed_names_[name] = file;
  }
  names_ = flushed_names_;
}

// The index is the file's identity, apart from its names. Entries are not removed on delete or
// rename, so open handles and pending name changes keep pointing at the right file. Adding one may
// move the vector's storage, so hold no reference into files_ across this call.
int SimulatedDisk::NewFile() {
  files_.emplace_back();
  return static_cast<int>(files_.size()) - 1;
}

std::string SimulatedDisk::NameIn(const std::string& path) const {
  const std::filesystem::path given(path);
  // The parent is compared as spelled: with the folder /d, the path /d/a.sqb gives a.sqb, while
  // /d/sub/a.sqb gives the empty text.
  return given.parent_path() == folder_ ? given.filename().string() : "";
}

bool SimulatedDisk::Apply(const DiskEvent& event, std::string* problem) {
  switch (event.kind) {
    case DiskEvent::kOpen:
      return ApplyOpen(event, problem);
    case DiskEvent::kFolderSync:
      if (event.path == folder_) {
        // Replaying the pending changes in order over the flushed names gives names_, which is why
        // the list can be emptied here. ApplyOpen and ApplyNames keep this true by recording each
        // change in both places.
        for (const NameChange& change : pending_names_) ApplyName(change, flushed_names_);
        pending_names_.clear();
      }
      return true;
    case DiskEvent::kRename:
    case DiskEvent::kDelete:
      return ApplyNames(event, problem);
    default:
      break;
  }
  if (const auto outside = opens_outside_.find(event.file); outside != opens_outside_.end()) {
    if (event.kind == DiskEvent::kSync) return true;
    *problem = Describe(event) + ": a change of " + outside->second + ", outside the folder";
    return false;
  }
  const auto open = opens_.find(event.file);
  if (open == opens_.end()) {
    *problem = Describe(event) + ": a file the record never opened";
    return false;
  }
  File& file = files_[open->second];
  if (event.kind == DiskEvent::kSync) {
    // A file's sync makes its bytes lasting but not its name: a new file that was synced can still
    // be missing after a cut until the folder is synced too.
    for (const Change& change : file.pending) ApplyChange(change, file.flushed, -1);
    file.pending.clear();
  } else {
    // Writes, truncations and name changes draw their order from one counter, so AfterCut can pick
    // a single moment across all files and names. For a truncation the offset is the new size.
    file.pending.push_back(
        {order_++, event.offset, event.data, event.kind == DiskEvent::kTruncate});
  }
  return true;
}

bool SimulatedDisk::ApplyOpen(const DiskEvent& event, std::string* problem) {
  const std::string name = NameIn(event.path);
  if (name.empty()) {
    if (event.created || event.emptied) {
      *problem = Describe(event) + ": a file made or emptied outside the folder";
      return false;
    }
    opens_outside_[event.file] = event.path;
    return true;
  }
  const auto there = names_.find(name);
  // A file reported as created must not be there yet, and one merely opened must be; either
  // mismatch makes the two sides equal.
  if (event.created == (there != names_.end())) {
    *problem = Describe(event) + ": the record and the folder's names disagree";
    return false;
  }
  int file = 0;
  if (event.created) {
    file = NewFile();
    names_[name] = file;
    pending_names_.push_back({order_++, name, "", file, NameChange::kNew});
  } else {
    file = there->second;
  }
  // Emptying is a cut to size 0 that waits for a sync like any write, so the old bytes may come
  // back after a power cut.
  if (event.emptied) files_[file].pending.push_back({order_++, 0, "", true});
  opens_[event.file] = file;
  return true;
}

bool SimulatedDisk::ApplyNames(const DiskEvent& event, std::string* problem) {
  const std::string name = NameIn(event.path);
  const bool renamed = event.kind == DiskEvent::kRename;
  if (name.empty() || (renamed && NameIn(event.to).empty())) {
    *problem = Describe(event) + ": a name changed outside the folder";
    return false;
  }
  if (names_.count(name) == 0) {
    *problem = Describe(event) + ": a name the folder does not hold";
    return false;
  }
  // A move or removal carries no file index, since ApplyName finds the file by its old name when
  // the change is replayed.
  NameChange change{order_++, name, renamed ? NameIn(event.to) : "", -1,
                    renamed ? NameChange::kMoved : NameChange::kRemoved};
  // Applied before it is stored, because the next line moves the change away.
  ApplyName(change, names_);
  pending_names_.push_back(std::move(change));
  return true;
}

// A negative keep_bytes means the whole write; a cut ignores the number. A cut beyond the end
// lengthens the file with zero bytes.
void SimulatedDisk::ApplyChange(const Change& change, std::string& bytes, long long keep_bytes) {
  if (change.cut) {
    bytes.resize(static_cast<size_t>(change.offset), '\0');
    return;
  }
  const size_t amount = keep_bytes < 0 ? change.data.size() : static_cast<size_t>(keep_bytes);
  WriteInto(bytes, change.offset, change.data.data(), amount);
}

void SimulatedDisk::ApplyName(const NameChange& change, Names& names) {
  switch (change.kind) {
    case NameChange::kNew:
      names[change.name] = change.file;
      return;
    case NameChange::kMoved: {
      const auto from = names.find(change.name);
      if (from == names.end()) return;
      const int file = from->second;
      // The old name goes before the new one is set, so renaming a file to its own name keeps it.
      // A file that already had the new name loses it.
      names.erase(from);
      names[change.to] = file;
      return;
    }
    case NameChange::kRemoved:
      names.erase(change.name);
      return;
  }
}

// What a cut keeps of each change not yet flushed.
struct SimulatedDisk::Keeping {
  CutKeeps keeps;
  std::mt19937_64& random;
  long long whole_before;  // changes asked before this are kept whole (in order)
  long long torn;          // the change in flight, torn (in order)

  bool Coin() { return std::uniform_int_distribution<int>(0, 1)(random) == 1; }

  // Called for one file's pending changes in the order asked, so later writes land over earlier
  // ones. In the ordered modes, changes after the torn one match neither branch and are lost, and
  // so is a torn truncation.
  void Apply(const Change& change, std::string& bytes) {
    if (keeps == CutKeeps::kRandomSectors) {
      if (change.cut) {
        if (Coin()) ApplyChange(change, bytes, -1);
        return;
      }
      for (const auto& [at, length] : SectorsOf(change.offset, change.data.size())) {
        if (Coin())
          WriteInto(bytes, change.offset + static_cast<long long>(at), change.data.data() + at,
                    length);
      }
    } else if (change.order < whole_before) {
      ApplyChange(change, bytes, -1);
    } else if (change.order == torn && !change.cut) {
      const auto sectors = SectorsOf(change.offset, change.data.size());
      const size_t whole = std::uniform_int_distribution<size_t>(0, sectors.size() - 1)(random);
      // With the pieces (0,12), (12,512) and (524,76), a draw of 2 keeps 12 + 512 = 524 bytes. The
      // draw stops one short of the number of pieces, so the last piece is lost.
      const size_t kept = whole == 0 ? 0 : sectors[whole - 1].first + sectors[whole - 1].second;
      ApplyChange(change, bytes, static_cast<long long>(kept));
    }
  }
};

FolderContent SimulatedDisk::AfterCut(CutKeeps keeps, std::mt19937_64& random) const {
  // Orders start at 0 and stay below order_, so order_ as the limit keeps every change whole and 0
  // keeps none. No change has order -1, so nothing is torn unless a moment is picked below.
  Keeping keeping{keeps, random, keeps == CutKeeps::kEverything ? order_ : 0, -1};
  if (keeps == CutKeeps::kInOrderTornLast) {
    std::vector<long long> pending;
    for (const File& file : files_) {
      for (const Change& change : file.pending) pending.push_back(change.order);
    }
    for (const NameChange& change : pending_names_) pending.push_back(change.order);
    if (!pending.empty()) {
      std::sort(pending.begin(), pending.end());
      const size_t at = std::uniform_int_distribution<size_t>(0, pending.size() - 1)(random);
      // With 3, 5 and 8 pending and 5 picked, 3 is kept whole, 5 is torn if it is a write and lost
      // if it is a name change, and 8 is lost.
      keeping.whole_before = keeping.torn = pending[at];
    }
  }
  size_t names_kept = 0;
  if (keeps == CutKeeps::kRandomSectors) {
    names_kept = std::uniform_int_distribution<size_t>(0, pending_names_.size())(random);
  } else {
    // Name changes are stored in rising order, so those before the limit form a prefix of the
    // list.
    while (names_kept < pending_names_.size() &&
           pending_names_[names_kept].order < keeping.whole_before) {
      ++names_kept;
    }
  }
  Names names = flushed_names_;
  for (size_t i = 0; i < names_kept; ++i) ApplyName(pending_names_[i], names);

  std::map<int, std::string> kept;
  FolderContent content;
  // Files are reached through the names that survived, so flushed bytes whose name was lost do not
  // appear in the result.
  for (const auto& [name, index] : names) {
    auto done = kept.find(index);
    if (done == kept.end()) {
      const File& file = files_[index];
      std::string bytes = file.flushed;
      if (keeps != CutKeeps::kFlushedOnly) {
        for (const Change& change : file.pending) keeping.Apply(change, bytes);
      }
      done = kept.emplace(index, std::move(bytes)).first;
    }
    content[name] = done->second;
  }
  return content;
}
