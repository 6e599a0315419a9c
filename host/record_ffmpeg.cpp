#include "host/record_ffmpeg.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace host {
namespace {

// Picture bytes queued before a write waits for ffmpeg: a few frames.
constexpr size_t kVideoQueued = 16u << 20;

std::string Extension(const std::string& path) {
  return std::filesystem::path(path).extension().string();
}

// What ffmpeg is told for each container. The picture is tagged as it was
// converted (record_picture.h): BT.709 matrix, primaries and transfer,
// limited range. The VGA's colours are meant for a PC monitor, whose
// primaries are those of BT.709 (sRGB shares them), and a player assumes
// exactly these tags for a picture this size; saying them outright keeps a
// player from guessing BT.601 and shifting the colours, and limited range is
// the one every decoder and player handles alike. The chroma is the mean of
// each 2 x 2 group (record_picture.h), so it sits at the group's centre.
struct Container {
  const char* extension;
  const char* muxer;
  std::vector<const char*> codecs;
};
const Container kContainers[] = {
    {".mp4", "mp4",
     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-c:a", "aac", "-b:a", "192k", "-movflags",
      "+faststart"}},
    {".mkv", "matroska", {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-c:a", "libopus", "-b:a", "160k"}},
    {".webm", "webm",
     {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-deadline", "good", "-cpu-used", "4", "-row-mt", "1",
      "-c:a", "libopus", "-b:a", "160k"}},
};

const Container* ContainerOf(const std::string& path) {
  const std::string ext = Extension(path);
  for (const Container& c : kContainers)
    if (ext == c.extension) return &c;
  return nullptr;
}

// A pipe's read end for the child, kept away from the numbers 0..4 it is
// moved to there, and closed on exec in the parent's other children.
int HighFd(int fd) {
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  const int error = errno;
  close(fd);
  errno = error;
  return high;
}

}  // namespace

IgnoreBrokenPipes::IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  set_ = sigaction(SIGPIPE, &ignore, &old_) == 0;
}

IgnoreBrokenPipes::~IgnoreBrokenPipes() {
  if (set_) sigaction(SIGPIPE, &old_, nullptr);
}

std::string FindOnPath(const std::string& program, const char* path_variable) {
  if (!path_variable) return {};
  const std::string path = path_variable;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;   // an empty entry (the current folder) is not searched
    const std::string candidate = folder + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

bool FfmpegEncoder::Handles(const std::string& path) { return ContainerOf(path) != nullptr; }

FfmpegEncoder::FfmpegEncoder(const std::string& target, const volatile std::sig_atomic_t* stop)
    : target_(target), stop_(stop) {
  const Container* container = ContainerOf(target);
  if (!container) throw RecordError("--record " + target + ": not a container the recorder knows (.mp4, .mkv, .webm)");
  const std::string ffmpeg = FindOnPath("ffmpeg", std::getenv("PATH"));
  if (ffmpeg.empty())
    throw RecordError("--record " + target + ": encoding " + container->extension +
                      " needs the program ffmpeg, which is not on PATH (install ffmpeg, or record to .y4m)");
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw RecordError("--record " + target + ": not a regular file; an encoded recording is written as a file");

  // The private folder beside the target: the file appears under the
  // target's name only by the rename at the end.
  std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (parent.empty()) parent = ".";
  std::string hidden(".");
  hidden += std::filesystem::path(target).filename().string();
  hidden += ".XXXXXX";
  std::string folder_template = (parent / hidden).string();
  if (!mkdtemp(folder_template.data()))
    throw RecordError("--record " + target + ": cannot make a temporary folder beside it: " + std::strerror(errno));
  folder_ = folder_template;
  file_ = folder_ + "/recording" + container->extension;

  int video[2], audio[2];
  if (pipe2(video, O_CLOEXEC) != 0) Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (pipe2(audio, O_CLOEXEC) != 0) {
    close(video[0]);
    close(video[1]);
    Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  const int video_read = HighFd(video[0]), audio_read = HighFd(audio[0]);
  video_fd_ = video[1];
  audio_fd_ = audio[1];
  if (video_read < 0 || audio_read < 0) {
    if (video_read >= 0) close(video_read);
    if (audio_read >= 0) close(audio_read);
    Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  for (int fd : {video_fd_, audio_fd_}) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);   // fewer wake-ups; the default size works too
  }

  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-n",
                                   // Both inputs say all about themselves: no probing ahead
                                   // (ffmpeg would otherwise read seconds of one input before
                                   // it looks at the other).
                                   "-probesize", "32", "-analyzeduration", "0",
                                   "-f", "yuv4mpegpipe", "-i", "pipe:3",
                                   "-probesize", "32", "-analyzeduration", "0",
                                   "-f", "s16le", "-ar", "48000", "-ac", "1", "-i", "pipe:4",
                                   "-map", "0:v:0", "-map", "1:a:0"};
  for (const char* a : container->codecs) args.push_back(a);
  for (const char* a : {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                        "bt709", "-color_range", "tv", "-chroma_sample_location", "center", "-f"})
    args.push_back(a);
  args.push_back(container->muxer);
  args.push_back(file_);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output carries the intro's own text: none of ffmpeg's.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, video_read, 3);
  posix_spawn_file_actions_adddup2(&actions, audio_read, 4);
  // Its own process group, so a Ctrl-C at the terminal reaches only this
  // program, which then stops ffmpeg itself; default signal actions and no
  // blocked signals, whatever this program has.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const int spawned = posix_spawn(&pid_, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(video_read);
  close(audio_read);
  if (spawned != 0) {
    pid_ = -1;
    Fail("cannot start " + ffmpeg + ": " + std::strerror(spawned));
  }
}

FfmpegEncoder::~FfmpegEncoder() { Abort(); }

void FfmpegEncoder::Abort() noexcept {
  if (video_fd_ >= 0) close(video_fd_);
  if (audio_fd_ >= 0) close(audio_fd_);
  video_fd_ = audio_fd_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
}

void FfmpegEncoder::Fail(const std::string& what) {
  Abort();
  throw RecordError("--record " + target_ + ": " + what);
}

std::string FfmpegEncoder::StatusText() {
  if (pid_ > 0) {
    // ffmpeg closed a pipe: it has stopped or is about to; wait for it a while.
    for (int i = 0; i < 200; ++i) {
      const pid_t done = waitpid(pid_, &status_, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10'000);
    }
  }
  if (pid_ > 0) return "ffmpeg stopped reading";
  if (WIFEXITED(status_)) return "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status_)) + ")";
  if (WIFSIGNALED(status_)) return "ffmpeg died (signal " + std::to_string(WTERMSIG(status_)) + ")";
  return "ffmpeg stopped";
}

void FfmpegEncoder::WriteVideo(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  video_.insert(video_.end(), bytes, bytes + size);
  Drain(kVideoQueued, false);
}

void FfmpegEncoder::WriteAudio(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  audio_.insert(audio_.end(), bytes, bytes + size);
  Drain(kVideoQueued, false);
}

// Writes the queued bytes as the pipes take them, waiting on both at once so
// that ffmpeg, whichever input it reads first, never waits for this program
// while this program waits for it; and waits at all only while more than
// `video_limit` picture bytes are queued (or, with `all`, anything): ffmpeg
// reads each input's start before it reads on, so the first pictures must not
// hold up the sound that comes after them.
void FfmpegEncoder::Drain(size_t video_limit, bool all) {
  auto compact = [](std::vector<uint8_t>& queue, size_t& done) {
    if (done == queue.size()) {
      queue.clear();
      done = 0;
    } else if (done > (1u << 20) && done > queue.size() / 2) {
      queue.erase(queue.begin(), queue.begin() + ptrdiff_t(done));
      done = 0;
    }
  };
  for (;;) {
    const size_t video_left = video_.size() - video_done_, audio_left = audio_.size() - audio_done_;
    if (video_left == 0 && audio_left == 0) break;
    const bool wait = video_left > video_limit || (all && audio_left > 0);
    pollfd fds[2] = {{video_fd_, short(video_left ? POLLOUT : 0), 0}, {audio_fd_, short(audio_left ? POLLOUT : 0), 0}};
    const int ready = poll(fds, 2, wait ? -1 : 0);
    if (ready < 0) {
      if (errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
      if (stop_ && *stop_) Fail("stopped");
      continue;
    }
    if (ready == 0) break;   // nothing to wait for, and no pipe takes more now
    struct Queue {
      pollfd& fd;
      std::vector<uint8_t>& bytes;
      size_t& done;
    };
    for (Queue q : {Queue{fds[0], video_, video_done_}, Queue{fds[1], audio_, audio_done_}}) {
      if (q.fd.revents & (POLLERR | POLLHUP)) Fail(StatusText());
      if (!(q.fd.revents & POLLOUT)) continue;
      const ssize_t n = write(q.fd.fd, q.bytes.data() + q.done, q.bytes.size() - q.done);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        Fail(errno == EPIPE ? StatusText() : std::string("writing to ffmpeg: ") + std::strerror(errno));
      }
      q.done += size_t(n);
    }
    compact(video_, video_done_);
    compact(audio_, audio_done_);
  }
  compact(video_, video_done_);
  compact(audio_, audio_done_);
}

void FfmpegEncoder::Finish() {
  Drain(0, true);
  close(video_fd_);
  close(audio_fd_);
  video_fd_ = audio_fd_ = -1;
  for (;;) {
    if (waitpid(pid_, &status_, 0) == pid_) break;
    if (errno != EINTR) Fail(std::string("waiting for ffmpeg: ") + std::strerror(errno));
    if (stop_ && *stop_) Fail("stopped");
  }
  pid_ = -1;
  if (!WIFEXITED(status_) || WEXITSTATUS(status_) != 0) Fail(StatusText());
  if (rename(file_.c_str(), target_.c_str()) != 0)
    Fail("cannot rename the finished file into place: " + std::string(std::strerror(errno)));
  rmdir(folder_.c_str());
  folder_.clear();
  Abort();
}

}  // namespace host
