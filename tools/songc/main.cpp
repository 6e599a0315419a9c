// songc: the song source (assets/music/FORMAT.md) -> the packed FM module.
//
//   songc SONG.txt OUT.cpp [--module OUT.bin]
//
// OUT.cpp defines intro::BuiltInModule[N] and intro::BuiltInModuleSize;
// --module also writes the raw module bytes (for modtool). Any mistake in the
// source stops with `SONG.txt:line: what is wrong` and exit code 1.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/cpp_emit.h"
#include "tools/common/diagnostic.h"
#include "tools/common/files.h"
#include "tools/common/song_compiler.h"

namespace {

void Run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::optional<std::string> module_out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--module") {
      if (i + 1 >= argc) throw tools::UsageError("--module needs a file name");
      module_out = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      throw tools::UsageError("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2)
    throw tools::UsageError("usage: songc SONG.txt OUT.cpp [--module OUT.bin]");
  const std::string in = positional[0];
  const std::vector<uint8_t> module = songtool::CompileSongFile(in);

  tools::CppSource source;
  source.input = in;
  source.tool = "songc";
  source.includes.push_back("assets/music/music.h");
  tools::CppArray array;
  array.name = "BuiltInModule";
  array.bytes = module;
  array.comment = "The packed FM module, read in place by the music player.";
  source.arrays.push_back(array);
  std::string cpp = tools::RenderCpp(source);
  const std::string close = "\n}  // namespace intro\n";
  cpp.insert(cpp.rfind(close), "\nextern const uint32_t BuiltInModuleSize;\nconst uint32_t BuiltInModuleSize = " +
                                   std::to_string(module.size()) + ";\n");
  tools::WriteFileAtomically(positional[1], cpp);
  if (module_out)
    tools::WriteFileAtomically(*module_out, std::string(module.begin(), module.end()));
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("songc", [&] { Run(argc, argv); });
}

