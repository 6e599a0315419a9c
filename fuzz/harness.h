// Shared by the libFuzzer targets: a private scratch folder for the files a
// reader takes by name, and a way to run a converter's Run(argc, argv) on one
// input in this process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz {

// A folder of this process's own, made once (removed by the system's tmp
// cleaning, not by the fuzzer: libFuzzer ends a run with _exit).
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/intro-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  return dir;
}

inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  out.close();
  if (!out) std::abort();
  return path;
}

// Runs `run` with argv[0] = "tool" and `args`, where "@IN" stands for the
// input file (written from data), a leading "@TMP/" for the scratch folder
// and a leading "@SRC/" for the source tree. Any exception is a refused
// input: the converters report bad input by throwing.
template <typename Run>
void RunTool(Run run, const uint8_t* data, size_t size, const std::string& input_name,
             const std::vector<std::string>& args) {
  const std::string in = WriteScratch(input_name, data, size);
  std::vector<std::string> words{"tool"};
  for (const std::string& a : args) {
    if (a == "@IN")
      words.push_back(in);
    else if (a.rfind("@TMP/", 0) == 0)
      words.push_back(ScratchDir() + a.substr(4));
    else if (a.rfind("@SRC/", 0) == 0)
      words.push_back(std::string(SOURCE_DIR) + a.substr(4));
    else
      words.push_back(a);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  try {
    run(int(words.size()), argv.data());
  } catch (const std::exception&) {
  }
}

}  // namespace fuzz
