// Reads a query's rows on a thread of its own while the caller writes them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/RowBatch.h"

class QueryStream;

// Takes the counted `rows` over (with its connection) and reads up to `limit` of them ahead of
// the caller on a thread of its own, in batches, through a queue of bounded size, until Stop()
// hands the stream back.
// Where the stream reads in short transactions, the reader waits for room in the queue only
// between two of them, so that a slow writer never keeps another program's writes out of the
// source. `integer_columns[c]` says that column c's integer values go as they are, and
// `real_columns[c]` its real values (for the writer to bind the number the engine would read from
// their text). Other real values go as they are while the writer keeps up with the reader, else
// as text.
class ReadAhead {
 public:
  ReadAhead(std::unique_ptr<QueryStream> rows, uint32_t limit, std::vector<bool> integer_columns,
            std::vector<bool> real_columns = {});
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the reader where it stands, as Stop() does, and closes the stream it has not handed
  // back.
  ~ReadAhead();

  // Stops the reader (where the caller stopped early), waits for it and hands the stream back,
  // a stream read in short transactions with its last one ended. Batches not yet taken are
  // dropped; once stopped, Next() has no more.
  std::unique_ptr<QueryStream> Stop();

  // The next batch, in order; null once the rows have ended (at the limit, at their end, or at a
  // failing step).
  std::unique_ptr<RowBatch> Next();
  // Hands a batch taken from Next() back once its rows are written, for the reader to fill again:
  // a batch's memory is then allocated once, not once per batch.
  void GiveBack(std::unique_ptr<RowBatch> batch);

 private:
  void Read();
  // Queues a full batch; where `may_wait`, first waits for room. False when the caller is gone.
  bool Hand(std::unique_ptr<RowBatch> batch, bool may_wait);
  // Waits for room in the queue; false when the caller wants no more.
  bool WaitForRoom();
  // Whether the next batch carries reals as they are, for the writer to render as text.
  bool HandsRealsOver();
  // An empty batch: one given back, or a new one.
  std::unique_ptr<RowBatch> EmptyBatch(int columns);

  // The reader's alone from construction to Stop().
  std::unique_ptr<QueryStream> rows_;
  const uint32_t limit_;
  std::vector<bool> integer_columns_;
  std::vector<bool> real_columns_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<RowBatch>> ready_;
  std::vector<std::unique_ptr<RowBatch>> given_back_;
  bool finished_ = false;  // no batch will follow those ready
  bool stopped_ = false;   // the caller wants no more
  std::thread reader_;
};
