// The show as a user gets it with and without the cards: the closing sample in
// the headless WAV, the same pictures without the card or the FM chip,
// silence without the card, and the live show with and without the card.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/samples/samples.h"
#include "platform/wav_writer.h"
#include "tests/scratch_folder.h"

namespace {

using test_support::Slurp;

// The pictures of --hashes lines (scene and hash, a repeat of the same
// picture counted once), from the first scene on, leaving out one scene.
std::string ScenesAndHashes(const std::string& lines, const std::string& left_out) {
  std::istringstream in(lines);
  std::string out, refresh, scene, hash, last;
  while (in >> refresh >> scene >> hash) {
    const std::string picture = scene + " " + hash + "\n";
    if (scene != "0" && scene != left_out && picture != last) out += picture;
    last = picture;
  }
  return out;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Temp(const std::string& name) {
  return testing::TempDir() + "/audio_" + std::to_string(getpid()) + "_" + name;
}

TEST(ShowSound, ClosingSampleAtTheNormalEndAndSilenceWithoutTheCard) {
  const std::string wav = Temp("card.wav"), hashes = Temp("card.txt");
  const std::string quiet_wav = Temp("nocard.wav"), quiet_hashes = Temp("nocard.txt");
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --no-fm --wav " + wav + " --hashes " + hashes + " >/dev/null"), 0);
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --no-fm --no-blaster --wav " + quiet_wav + " --hashes " +
                quiet_hashes + " >/dev/null"),
            0);
  // The card changes nothing on screen: the same frames, one after another.
  // Without a card the start-up probe takes longer (two tick waits at each of
  // three bases instead of one), which moves the retraces against the BIOS
  // tick, so a frame of the opening may stay up one refresh more or less;
  // the sequence of pictures is compared from the first scene on. The same
  // shift moves the timer's running count against the frames, and the
  // reprise's rings take their noise bits from that count: that scene is
  // left out.
  EXPECT_EQ(ScenesAndHashes(Slurp(hashes), "6"), ScenesAndHashes(Slurp(quiet_hashes), "6"));

  const platform::WavData quiet = platform::ReadWav(quiet_wav);
  ASSERT_EQ(quiet.sample_rate, 48000u);
  for (int16_t s : quiet.samples) ASSERT_EQ(s, 0);

  const platform::WavData w = platform::ReadWav(wav);
  ASSERT_EQ(w.sample_rate, 48000u);
  ASSERT_EQ(w.channels, 1);
  // The last stretch of sound: scan back from the end for 10 ms windows with
  // energy.
  const size_t window = 480;
  auto loud = [&](size_t i) {
    double e = 0;
    for (size_t j = i; j < i + window && j < w.samples.size(); ++j) e += double(w.samples[j]) * w.samples[j];
    return e / window > 4.0;   // anything above the silence of no transfer
  };
  size_t end = w.samples.size() / window * window;
  while (end >= window && !loud(end - window)) end -= window;
  size_t start = end;
  while (start >= window && (loud(start - window) || (start >= 2 * window && loud(start - 2 * window))))
    start -= window;
  const double length = double(end - start) / 48000;
  EXPECT_NEAR(length, 23134.0 / 14085, 0.06);
  // The normal end waits 36 ticks after starting the sample, then the end
  // screen waits 100 retraces: the sample starts about 3.94 s before the end.
  const double from_end = double(w.samples.size() - start) / 48000;
  EXPECT_NEAR(from_end, 35.5 * 65535 / 1193182.0 + 100 / 50.35, 0.1);

  // At the right pitch: the recording follows the block played at
  // 1,000,000 / (256 - 185) Hz, and not at a rate a little off.
  auto correlation = [&](double rate) {
    double best = 0;
    for (int shift = -960; shift <= 960; ++shift) {
      double sxy = 0, sxx = 0, syy = 0;
      for (size_t k = 0; k < 48000; k += 3) {
        const size_t i = start + size_t(std::max(0, int(k) + shift));
        if (i >= w.samples.size()) break;
        const double pos = double(k) * rate / 48000;
        const size_t src = size_t(pos);
        if (src + 1 >= 23134) break;
        const double f = pos - double(src);
        const double y = (1 - f) * intro::ClosingSampleData[src] + f * intro::ClosingSampleData[src + 1] - 128;
        const double x = w.samples[i];
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
      }
      best = std::max(best, sxy / std::sqrt(sxx * syy + 1e-9));
    }
    return best;
  };
  const double right = correlation(1e6 / 71);
  EXPECT_GT(right, 0.8);
  EXPECT_GT(right, correlation(1e6 / 71 * 1.01) + 0.1);
}

// What each scene shows, picture by picture (a picture that stays up for
// several refreshes counted once), from the --hashes lines of a whole show.
std::map<std::string, std::vector<std::string>> PicturesByScene(const std::string& lines) {
  std::istringstream in(lines);
  std::map<std::string, std::vector<std::string>> out;
  std::string refresh, scene, hash, last;
  while (in >> refresh >> scene >> hash) {
    if (hash != last) out[scene].push_back(hash);
    last = hash;
  }
  return out;
}

// With FM music, the Sound Blaster changes only what is heard: the same
// pictures in the same order, refresh for refresh. Without the FM chip the
// pictures are the same too, except the reprise's rings (their noise bits
// come from the timer's count, which then runs at its start-up rate) and the
// one refresh at the music's start (the chip's reset takes bus time, so with
// it the first scroll frame comes a refresh later).
TEST(ShowPictures, TheCardAndTheFmChipChangeOnlyTheReprisesRings) {
  const std::string with = Temp("pictures.txt"), no_card = Temp("pictures_nocard.txt"),
                    no_fm = Temp("pictures_nofm.txt");
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --hashes " + with + " >/dev/null"), 0);
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --no-blaster --hashes " + no_card + " >/dev/null"), 0);
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --no-fm --hashes " + no_fm + " >/dev/null"), 0);
  const auto pictures = PicturesByScene(Slurp(with));
  ASSERT_EQ(pictures.size(), 13u);  // start-up, the eleven scenes, the end screen
  EXPECT_TRUE(pictures == PicturesByScene(Slurp(no_card)));

  auto without_fm = PicturesByScene(Slurp(no_fm));
  for (const auto& [scene, list] : pictures) {
    SCOPED_TRACE("scene " + scene);
    const std::vector<std::string>& other = without_fm[scene];
    ASSERT_EQ(list.size(), other.size());
    size_t differ = 0;
    for (size_t i = 0; i < list.size(); ++i) differ += list[i] != other[i];
    if (scene == "6") EXPECT_GT(differ, 300u);
    else if (scene == "2") EXPECT_LE(differ, 1u);
    else EXPECT_EQ(differ, 0u);
  }
}

// The music plays from the picture scene's place to the normal end, on the
// FM chip only: without it the same stretch is silent. The song fits that
// stretch.
TEST(ShowSound, MusicFromStartMusicToTheNormalEnd) {
  const std::string fm = Temp("fm.wav"), timeline = Temp("fm_timeline.txt"), none = Temp("nofm.wav");
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 3 --no-blaster --wav " + fm + " --timeline " + timeline +
                  " >/dev/null"),
            0);
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 3 --no-blaster --no-fm --wav " + none + " >/dev/null"), 0);
  const platform::WavData with = platform::ReadWav(fm), without = platform::ReadWav(none);
  for (int16_t s : without.samples) ASSERT_EQ(s, 0);

  // From the timeline: the music starts where scene 2 starts (right after the
  // opening's last refresh) and stops where the normal end begins, 36 BIOS
  // ticks before the end screen's first refresh.
  std::istringstream in(Slurp(timeline));
  std::string line;
  double opening_last = 0, end_screen_first = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string number, name, first, last;
    f >> number >> name >> first >> last;
    if (number == "1") opening_last = std::stod(last);
    if (number == "12") end_screen_first = std::stod(first);
  }
  ASSERT_GT(end_screen_first, opening_last);
  const double refresh = 1 / 50.35;
  // Refresh numbers count from the mode switch at time 0 on this machine.
  auto rms = [&](double from, double to) {
    double e = 0;
    const size_t a = size_t(from * 48000), b = size_t(to * 48000);
    for (size_t i = a; i < b; ++i) e += double(with.samples[i]) * with.samples[i];
    return std::sqrt(e / double(b - a));
  };
  const double start = (opening_last + 2) * refresh;
  const double end = end_screen_first * refresh - 36 * 65535 / 1193182.0;
  for (double t = start + 1; t + 1 < end - 10; t += 5) EXPECT_GT(rms(t, t + 1), 100) << "silent at " << t << " s";
  // No dropouts: the chip renders lazily, and a mix taken before it has
  // delivered up to the refresh would count the missing samples as silence.
  int silent_ms = 0;
  for (double t = start + 1; t + 0.001 < end - 10; t += 0.001) silent_ms += rms(t, t + 0.001) < 1;
  EXPECT_EQ(silent_ms, 0);
  // The song is heard once, whole: its last phrase ends in the last ten
  // seconds before the stop and a rest follows it up to the stop, so the song
  // neither comes round to its start again nor is cut off.
  double last_sound = start;
  for (double t = start; t + 0.25 < end; t += 0.25)
    if (rms(t, t + 0.25) > 100) last_sound = t + 0.25;
  EXPECT_GT(last_sound, end - 10);
  EXPECT_LT(last_sound, end - 1);
  EXPECT_LT(rms(last_sound + 0.5, end), rms(start, end) / 30);
  // The player's reset puts every operator at its full attenuation (47 dB)
  // and keys it off; with the release rates reset to 0 too, what still
  // sounds stays some 30 dB or more below the music.
  EXPECT_LT(rms(end + 0.2, end + 1.2), rms(start, end) / 30);
  EXPECT_LT(rms(start - 1.5, start - 0.5), 10);   // nothing before the music starts
}

// The live show under SDL's dummy drivers, as a machine without a sound card
// or screen would run it: it plays through and ends with exit code 0.
class LiveShow : public testing::TestWithParam<bool> {};

TEST_P(LiveShow, RunsToTheEnd) {
  const std::string out = Temp(GetParam() ? "live_card.txt" : "live_nocard.txt");
  // Esc at 6 s, past the opening (which does not look at the key), ends the
  // show through the end screen.
  const std::string cmd = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " BUILD_DIR
                                      "/intro --seed 7 --keys esc@6s ") +
                          (GetParam() ? "" : "--no-blaster ") + ">" + out + " 2>&1";
  ASSERT_EQ(Shell(cmd), 0);
  const std::string text = Slurp(out);
  EXPECT_EQ(text.rfind("memavail:", 0), 0u) << text;
  EXPECT_NE(text.find("\r" + std::string(50, ' ') + "\r\n"), std::string::npos);
}

// Without an audio device the live show says so in one line and runs on,
// silent, paced by the wall clock.
TEST(LiveShowWithoutAudio, SaysSoAndRunsOnSilent) {
  const std::string out = Temp("live_noaudio.txt"), err = Temp("live_noaudio.err");
  ASSERT_EQ(Shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=no-such-driver " BUILD_DIR
                  "/intro --seed 7 --keys esc@6s >" + out + " 2>" + err),
            0);
  const std::string message = Slurp(err);
  EXPECT_NE(message.find("silent"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_EQ(Slurp(out).rfind("memavail:", 0), 0u);
}

// The sound rendered on its own thread beside the machine gives the same
// WAV, byte for byte, as rendered in the machine's thread.
TEST(ShowSound, TheSoundThreadChangesNoByteOfTheWav) {
  const std::string threaded = Temp("threaded.wav"), inline_wav = Temp("inline.wav");
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --wav " + threaded + " >/dev/null"), 0);
  ASSERT_EQ(Shell("INTRO_SOUND_THREAD=0 " BUILD_DIR "/intro --headless --seed 1 --wav " + inline_wav + " >/dev/null"), 0);
  const std::string a = Slurp(threaded), b = Slurp(inline_wav);
  ASSERT_GT(a.size(), 30'000'000u);   // the whole show, about 375 s at 48 kHz
  EXPECT_TRUE(a == b) << "the WAVs differ";
  std::remove(threaded.c_str());
  std::remove(inline_wav.c_str());
}

// With no sound output nothing mixes the sound, and the FM chip keeps only
// its timers: the program reads the same status from it, so the pictures and
// the FM writes are those of a run that mixes a WAV.
TEST(ShowSound, WithoutASoundOutputTheShowIsTheSame) {
  const std::string wav = Temp("heard.wav"), heard = Temp("heard.txt"), heard_vgm = Temp("heard.vgm");
  const std::string unheard = Temp("unheard.txt"), unheard_vgm = Temp("unheard.vgm");
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --wav " + wav + " --hashes " + heard + " --vgm " + heard_vgm +
                  " >/dev/null"),
            0);
  ASSERT_EQ(Shell(BUILD_DIR "/intro --headless --seed 1 --hashes " + unheard + " --vgm " + unheard_vgm + " >/dev/null"), 0);
  const std::string a = Slurp(heard), b = Slurp(unheard);
  ASSERT_GT(a.size(), 18'000u * 10);   // a line per refresh
  EXPECT_TRUE(a == b) << "the pictures differ";
  EXPECT_TRUE(Slurp(heard_vgm) == Slurp(unheard_vgm)) << "the FM writes differ";
  for (const std::string& f : {wav, heard, heard_vgm, unheard, unheard_vgm}) std::remove(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(Card, LiveShow, testing::Bool(),
                         [](const auto& info) { return info.param ? "WithBlaster" : "WithoutBlaster"; });

}  // namespace

