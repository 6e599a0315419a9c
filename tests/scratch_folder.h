// What the process-level tests share: reading a file whole, a scratch folder
// of the test's own, the intro run through the shell with its standard
// output and error caught, and an environment setting for one step.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Outcome {
  int code;   // the exit code, or -1 when a signal ended the program
  std::string out, err;
};

// Runs the intro in the folder `dir` with `args`; `prefix` comes before the
// command (environment or shell settings). Its output goes through files in
// `dir`, removed again.
inline Outcome RunIntro(const std::filesystem::path& dir, const std::string& args, const std::string& prefix = "") {
  const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
  const std::string cmd = "cd '" + dir.string() + "' && " + prefix + " " BUILD_DIR "/intro " + args + " >" + out +
                          " 2>" + err + " </dev/null";
  const int status = std::system(cmd.c_str());
  Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return o;
}

// A fixture with a fresh folder per test (ctest runs tests in parallel
// processes: the process number keeps their folders apart), removed after
// it, write permission given back first.
// Returns what `make` returns, made while the environment variable `name`
// reads `value` (SDL reads its drivers' names when a device opens); what was
// there before is put back after.
template <typename Make>
auto WithEnv(const char* name, const char* value, Make make) {
  const char* old = std::getenv(name);
  const bool had = old != nullptr;
  const std::string saved = had ? old : "";
  setenv(name, value, 1);
  auto made = make();
  if (had) setenv(name, saved.c_str(), 1);
  else unsetenv(name);
  return made;
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string(info->test_suite_name()) + "_" + std::to_string(getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  Outcome Intro(const std::string& args, const std::string& prefix = "") const { return RunIntro(dir_, args, prefix); }

  std::filesystem::path dir_;
};

}  // namespace test_support
