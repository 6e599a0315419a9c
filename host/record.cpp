#include "host/record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>

namespace host {
namespace {

bool HasExtension(const std::string& path, const char* extension) {
  return std::filesystem::path(path).extension() == extension;
}

}  // namespace

bool Recorder::WritesItself(const std::string& path) { return HasExtension(path, ".y4m"); }

std::string Recorder::NameProblem(const std::string& path) {
  if (WritesItself(path) || FfmpegEncoder::Handles(path)) return {};
  return "the name must end in .y4m, .mp4, .mkv or .webm, not '" + path + "'";
}

Recorder::Recorder(const std::string& path, int scale, const uint8_t* text_memory, platform::OutputFile y4m,
                   const volatile std::sig_atomic_t* stop)
    : path_(path), scale_(scale), y4m_(std::move(y4m)), screen_(text_memory) {
  if (WritesItself(path)) {
    chroma_ = Chroma::k444;
  } else if (FfmpegEncoder::Handles(path)) {
    // ffmpeg gets the chroma already halved: a mean over 2 x 2 pixels, which
    // keeps every colour exact at an even scale (each VGA pixel a block of
    // whole 2 x 2 groups), where ffmpeg's own filter would blend neighbours.
    chroma_ = Chroma::k420;
    ffmpeg_ = std::make_unique<FfmpegEncoder>(path, stop);
  } else {
    throw RecordError("--record: " + NameProblem(path));
  }
}

void Recorder::Start(const platform::Frame& frame, const platform::VgaGeometry& geometry) {
  started_ = true;
  width_ = frame.width * scale_;
  height_ = frame.height * scale_;
  rate_num_ = uint64_t(geometry.dot_clock_hz);
  rate_den_ = uint64_t(geometry.dots_per_line) * uint64_t(geometry.vertical_total);
  const uint64_t g = std::gcd(rate_num_, rate_den_);
  rate_num_ /= g;
  rate_den_ /= g;
  first_time_ = frame.time;
  // Y4M header: size, exact frame rate, progressive, square pixels, and the
  // range (the Y4M extension ffmpeg reads; the matrix has no field there:
  // it is BT.709, record_picture.h). 4:2:0 chroma sits between its four
  // pixels (the "jpeg" siting), as the 2 x 2 mean has it.
  char header[160];
  const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%llu:%llu Ip A1:1 %s XCOLORRANGE=LIMITED\n",
                              width_, height_, (unsigned long long)rate_num_, (unsigned long long)rate_den_,
                              chroma_ == Chroma::k444 ? "C444" : "C420jpeg");
  WriteStream(header, size_t(n));

  // Sound from the first refresh's time on: sample j of the recording is
  // machine time first_time_ + j / 48,000 s.
  std::vector<int16_t> early;
  early.swap(early_);
  const uint64_t received = audio_received_;
  audio_received_ = received - early.size();
  OnAudio(early.data(), early.size());
}

uint64_t Recorder::HoldFrames() const {
  return (uint64_t(kHoldSeconds) * rate_num_ + rate_den_ / 2) / rate_den_;
}

uint64_t Recorder::AudioSamplesFor(uint64_t frames) const {
  return uint64_t((__int128(frames) * rate_den_ * kAudioRate + rate_num_ / 2) / rate_num_);
}

void Recorder::WriteStream(const void* data, size_t size) {
  if (ffmpeg_) ffmpeg_->WriteVideo(data, size);
  else y4m_.Write(data, size);
}

void Recorder::EmitPlanes() {
  static constexpr char kFrame[] = "FRAME\n";
  WriteStream(kFrame, sizeof kFrame - 1);
  WriteStream(planes_.data(), planes_.size());
  ++frames_;
}

void Recorder::EmitAudioUpTo(uint64_t samples) {
  if (!ffmpeg_ || samples <= audio_written_) return;
  const size_t take = size_t(std::min<uint64_t>(samples - audio_written_, audio_.size()));
  if (take == 0) return;
  ffmpeg_->WriteAudio(audio_.data(), take * sizeof(int16_t));
  audio_.erase(audio_.begin(), audio_.begin() + ptrdiff_t(take));
  audio_written_ += take;
}

void Recorder::OnFrame(const platform::Frame& frame, const platform::VgaGeometry& geometry) {
  if (!started_) Start(frame, geometry);
  // The video frame this refresh falls on.
  const __int128 elapsed = __int128(frame.time - first_time_) * rate_num_;
  const __int128 period = __int128(platform::kSecond) * rate_den_;
  const uint64_t slot = uint64_t((elapsed + period / 2) / period);
  if (slot < frames_) return;   // a second refresh within one frame period
  while (frames_ < slot) EmitPlanes();
  if (frame.width * scale_ == width_ && frame.height * scale_ == height_) {
    FrameToYCbCr(frame, scale_, chroma_, &planes_);
  } else {
    // Another mode's size: fitted into the recording's.
    IndexedPicture picture;
    PictureOfFrame(frame, width_, height_, &picture);
    PictureToYCbCr(picture, chroma_, &planes_);
  }
  EmitPlanes();
}

void Recorder::OnAudio(const int16_t* samples, size_t count) {
  if (!ffmpeg_) return;
  if (!started_) {
    early_.insert(early_.end(), samples, samples + count);
    audio_received_ += count;
    return;
  }
  // Machine-time sample numbers: where the recording starts and where this
  // block starts.
  const int64_t start = int64_t((__int128(first_time_) * kAudioRate + platform::kSecond / 2) / platform::kSecond);
  const int64_t at = int64_t(audio_origin_ + audio_received_);
  audio_received_ += count;
  const int64_t have = int64_t(audio_written_ + audio_.size());   // recording samples so far
  const int64_t position = at - start;                             // this block's first, in the recording
  if (position > have) audio_.insert(audio_.end(), size_t(position - have), 0);   // a gap: silence
  const int64_t skip = std::max<int64_t>(0, have - position);   // before the start, or already there
  if (skip < int64_t(count)) audio_.insert(audio_.end(), samples + skip, samples + count);
  // Up to the end of the held end screen past the last picture: the sound
  // may run ahead of the pictures, never past what the recording will hold.
  EmitAudioUpTo(AudioSamplesFor(frames_ + HoldFrames()));
}

void Recorder::OnModeSet(uint8_t mode) {
  text_mode_ = mode == 0x03;
  if (text_mode_) screen_.Reset();
}

void Recorder::OnConsole(std::string_view text) {
  if (text_mode_) screen_.Write(text);
}

void Recorder::Finish() {
  if (started_) {
    // The screen the show ends on: the text screen if it is back in text
    // mode, otherwise its last picture.
    if (text_mode_) {
      IndexedPicture picture;
      PictureOfTextScreen(screen_, width_, height_, &picture);
      PictureToYCbCr(picture, chroma_, &planes_);
    }
    const uint64_t hold = HoldFrames();
    // The sound to the end first (the mix's tail, then silence), so that
    // ffmpeg has it when it reads the held pictures.
    if (ffmpeg_) {
      const uint64_t total = AudioSamplesFor(frames_ + hold);
      if (audio_written_ + audio_.size() < total) audio_.resize(size_t(total - audio_written_), 0);
      EmitAudioUpTo(total);
    }
    for (uint64_t i = 0; i < hold; ++i) EmitPlanes();
  }
  if (ffmpeg_) ffmpeg_->Finish();
  else y4m_.Commit();
}

}  // namespace host
