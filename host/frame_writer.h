// Writes refreshes as PNG files on worker threads, one encoder each, while
// the show runs on. The files are the ones WriteFramePng writes, each whole
// under its name or not there.
//
// A small ring of frame copies stands between the show and the workers: the
// show waits (asleep) when every copy is taken. Files are encoded and written
// in parallel but appear under their names in the frames' order, so the
// folder holds the frames from the first up to some point at any moment. The
// first failure (in that order) stops further writing and is thrown from the
// next Write() or from Finish().
// The workers block SIGINT and SIGTERM, so a stop signal reaches the show's
// thread and cuts short its wait for a free copy.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/png_writer.h"
#include "platform/output_file.h"
#include "platform/vga.h"

namespace host {

class FrameWriter {
 public:
  // A failed write; what() names the file and the reason.
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // `workers` 0: one per core this process may run on. `queue` 0: two frame
  // copies a worker. `check_stop` runs when a signal interrupts a wait; it may
  // throw to end the wait.
  FrameWriter(std::string folder, unsigned workers = 0, unsigned queue = 0,
              std::function<void()> check_stop = {});
  // Drops the frames not yet started; the files being written are finished.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Queues `frame` for folder/frame_NNNNNN.png (its number, six digits or
  // more). Throws Error after a failed write.
  void Write(const platform::Frame& frame);
  // Waits until every queued frame is written. Throws Error after a failed write.
  void Finish();

  unsigned workers() const { return unsigned(threads_.size()); }

  // The file's name for a refresh number in `folder`.
  static std::string PathFor(const std::string& folder, uint64_t number);
  // The cores this process may run on (its affinity mask), at least 1.
  static unsigned AvailableCores();

 private:
  void Run();
  void AcquireSlot();
  void ThrowIfFailed();
  void Stop() noexcept;

  std::string folder_;
  std::function<void()> check_stop_;
  std::vector<platform::Frame> slots_;
  sem_t free_slots_{};   // a semaphore: its wait returns on a signal, unlike a condition variable's
  std::mutex mutex_;
  struct Job {
    size_t slot;
    uint64_t sequence;   // the order of Write() calls
  };
  std::condition_variable work_;   // a job is pending, or quit
  std::vector<size_t> free_;       // slots ready for the show to fill
  std::deque<Job> pending_;        // slots filled, in order
  uint64_t sequence_ = 0;          // the next job's (the show's thread only)
  struct Done {
    size_t slot;
    platform::OutputFile file;   // not open: failed or dropped
    std::string error;
  };
  std::map<uint64_t, Done> done_;   // jobs written, waiting for their turn to be renamed
  uint64_t next_ = 0;              // the job whose file is renamed next
  bool committing_ = false;        // a worker is renaming files
  bool quit_ = false;
  bool failed_ = false;
  std::atomic<bool> failed_flag_{false};   // failed_, read without the lock
  std::string error_;              // the first failure, in the frames' order
  std::vector<std::thread> threads_;
};

}  // namespace host
