// Reads a query's rows on a thread of its own while the caller writes them.
#include "db/ReadAhead.h"

#include <sqlite3.h>

#include "db/QueryStream.h"
#include "db/ValueText.h"

namespace {
// Rows in one batch, and batches waiting at most: a few megabytes of rows in all.
constexpr size_t kRowsPerBatch = 256;
constexpr size_t kMostBatchesWaiting = 32;
// Below this many batches waiting, the writer is catching up with the reader.
constexpr size_t kFewBatchesWaiting = 4;
}  // namespace

ReadAhead::ReadAhead(std::unique_ptr<QueryStream> rows, uint32_t limit,
                     std::vector<bool> integer_columns, std::vector<bool> real_columns)
    : rows_(std::move(rows)),
      limit_(limit),
      integer_columns_(std::move(integer_columns)),
      real_columns_(std::move(real_columns)) {
  integer_columns_.resize(static_cast<size_t>(rows_->ColumnCount()), false);
  real_columns_.resize(static_cast<size_t>(rows_->ColumnCount()), false);
  reader_ = std::thread([this] { Read(); });
}

ReadAhead::~ReadAhead() { Stop(); }

std::unique_ptr<QueryStream> ReadAhead::Stop() {
  if (!reader_.joinable()) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    ready_.clear();
  }
  changed_.notify_all();
  reader_.join();
  return std::move(rows_);
}

bool ReadAhead::WaitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || ready_.size() < kMostBatchesWaiting; });
  return !stopped_;
}

bool ReadAhead::Hand(std::unique_ptr<RowBatch> batch, bool may_wait) {
  // The only one to add batches, the reader finds the room it waited for still there.
  if (may_wait) WaitForRoom();
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return false;
  ready_.push_back(std::move(batch));
  lock.unlock();
  changed_.notify_all();
  return true;
}

void ReadAhead::Read() {
  QueryStream& rows = *rows_;
  const bool short_reads = rows.ReadsInShortTransactions();
  const int columns = rows.ColumnCount();
  std::unique_ptr<RowBatch> batch = EmptyBatch(columns);
  bool reals_as_they_are = HandsRealsOver();
  bool going = true;
  for (uint32_t row = 0; going && row < limit_;) {
    const StreamStep step = rows.Step();
    if (step == StreamStep::kEnd) break;
    if (step == StreamStep::kBetweenReads) {
      // No read lock is held here: the one place to wait for the writer.
      if (!WaitForRoom()) break;
      continue;
    }
    ++row;
    for (int column = 0; column < columns; ++column) {
      sqlite3_value* value = rows.Value(column);
      const int type = sqlite3_value_type(value);
      if (type == SQLITE_NULL) {
        batch->AddEmptyText();
      } else if (type == SQLITE_INTEGER && integer_columns_[static_cast<size_t>(column)]) {
        batch->AddInteger(sqlite3_value_int64(value));
      } else if (type == SQLITE_FLOAT &&
                 (reals_as_they_are || real_columns_[static_cast<size_t>(column)])) {
        batch->AddReal(sqlite3_value_double(value));
      } else if (type == SQLITE_FLOAT) {
        // The engine's text form, made as the writer makes it: without the engine's printf.
        char text[kRealTextSize];
        RealAsText(sqlite3_value_double(value), text);
        batch->AddText(text);
      } else {
        // The engine's text form, as a column's.
        const unsigned char* text = sqlite3_value_text(value);
        batch->AddText(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
    }
    if (batch->Rows() == kRowsPerBatch) {
      // Within a short read the batch is queued without waiting: the wait comes between reads.
      going = Hand(std::move(batch), !short_reads);
      batch = EmptyBatch(columns);
      reals_as_they_are = HandsRealsOver();
    }
  }
  if (going && batch->Rows() > 0) Hand(std::move(batch), !short_reads);
  // Stopped at the limit (or by the caller) part-way through a range: its read lock must not
  // outlast the reading.
  rows.StopShortReads();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<RowBatch> ReadAhead::EmptyBatch(int columns) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!given_back_.empty()) {
      std::unique_ptr<RowBatch> batch = std::move(given_back_.back());
      given_back_.pop_back();
      return batch;
    }
  }
  return std::make_unique<RowBatch>(columns);
}

void ReadAhead::GiveBack(std::unique_ptr<RowBatch> batch) {
  batch->Clear();
  std::lock_guard<std::mutex> lock(mutex_);
  given_back_.push_back(std::move(batch));
}

bool ReadAhead::HandsRealsOver() {
  // Writing a real's text form is the dearest part of reading a row: while the writer has little
  // left to do, it makes them itself.
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_.size() < kFewBatchesWaiting;
}

std::unique_ptr<RowBatch> ReadAhead::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return finished_ || !ready_.empty(); });
  if (ready_.empty()) return nullptr;
  std::unique_ptr<RowBatch> batch = std::move(ready_.front());
  ready_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return batch;
}
