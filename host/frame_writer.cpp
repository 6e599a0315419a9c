#include "host/frame_writer.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/output_file.h"

namespace host {

std::string FrameWriter::PathFor(const std::string& folder, uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)number);
  return (std::filesystem::path(folder) / name).string();
}

unsigned FrameWriter::AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

FrameWriter::FrameWriter(std::string folder, unsigned workers, unsigned queue, std::function<void()> check_stop)
    : folder_(std::move(folder)), check_stop_(std::move(check_stop)) {
  if (workers == 0) workers = AvailableCores();
  if (queue == 0) queue = 2 * workers;
  slots_.resize(queue);
  for (size_t i = queue; i-- > 0;) free_.push_back(i);
  if (sem_init(&free_slots_, 0, queue) != 0) throw Error("cannot set up the frame writers");

  // The threads start with the stop signals blocked (they inherit the mask).
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &old);
  try {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    Stop();
    sem_destroy(&free_slots_);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

FrameWriter::~FrameWriter() {
  Stop();
  sem_destroy(&free_slots_);
}

void FrameWriter::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    pending_.clear();
  }
  work_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  done_.clear();   // none left: every job taken was renamed or dropped in turn
}

void FrameWriter::Run() {
  PngEncoder encoder;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return quit_ || !pending_.empty(); });
    if (pending_.empty()) return;   // quit with nothing left
    const Job job = pending_.front();
    pending_.pop_front();
    const bool skip = failed_;
    lock.unlock();

    // Encoded and written under a temporary name in parallel; renamed onto
    // the name in the frames' order, so the files there are always the
    // frames from the first up to some point, as when written one by one.
    // After a failure the run is ending: the frames behind it are dropped.
    // (The file is buffered whole: it reaches the disk at its rename.)
    const platform::Frame& frame = slots_[job.slot];
    platform::OutputFile file;
    std::string error;
    if (!skip) {
      try {
        const std::vector<uint8_t>& bytes = encoder.Encode(frame);
        file = platform::OutputFile(PathFor(folder_, frame.number));
        file.Write(bytes.data(), bytes.size());
      } catch (const std::exception& e) {
        error = e.what();
        file.Discard();
      }
    }
    lock.lock();
    done_.emplace(job.sequence, Done{job.slot, std::move(file), std::move(error)});
    if (committing_) continue;   // the worker renaming files takes this one too when its turn comes
    // Rename every file whose turn has come; the frame copy goes back then,
    // so at most the ring's size of files wait.
    committing_ = true;
    for (auto it = done_.find(next_); it != done_.end(); it = done_.find(next_)) {
      Done done = std::move(it->second);
      done_.erase(it);
      const bool commit = done.file.is_open() && !failed_;
      lock.unlock();
      if (commit) {
        try {
          done.file.Commit();
        } catch (const std::exception& e) {
          done.error = e.what();
        }
      }
      done.file.Discard();
      lock.lock();
      if (!done.error.empty() && !failed_) {
        error_ = done.error;
        failed_ = true;
        failed_flag_.store(true, std::memory_order_release);
      }
      ++next_;
      free_.push_back(done.slot);
      sem_post(&free_slots_);
    }
    committing_ = false;
  }
}

void FrameWriter::ThrowIfFailed() {
  if (!failed_flag_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  throw Error(error_);
}

void FrameWriter::AcquireSlot() {
  while (sem_wait(&free_slots_) != 0) {
    if (errno != EINTR) throw Error("cannot wait for the frame writers");
    if (check_stop_) check_stop_();
  }
}

void FrameWriter::Write(const platform::Frame& frame) {
  ThrowIfFailed();
  AcquireSlot();
  size_t slot;
  {
    std::lock_guard lock(mutex_);
    slot = free_.back();
    free_.pop_back();
  }
  // The slot is the show's alone until it is queued; the copy reuses its buffer.
  slots_[slot] = frame;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(Job{slot, sequence_++});
  }
  work_.notify_one();
}

void FrameWriter::Finish() {
  // Every slot back: nothing queued or being written.
  const size_t n = slots_.size();
  size_t taken = 0;
  try {
    for (; taken < n; ++taken) AcquireSlot();
  } catch (...) {
    for (size_t i = 0; i < taken; ++i) sem_post(&free_slots_);
    throw;
  }
  for (size_t i = 0; i < n; ++i) sem_post(&free_slots_);
  ThrowIfFailed();
}

}  // namespace host
