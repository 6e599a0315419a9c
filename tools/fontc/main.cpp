// fontc: converts a font drawing (see font_drawing.h) into a C++ byte array
// of height bytes per glyph, for the codes 32..169 or those --codes lists.
//
//   fontc --input font13.txt --height 13 --name Font13 --blank 32,138-142,167
//         --output font13.cpp [--include assets/fonts/fonts.h]
//         [--codes 32-126,219,220,223] [--namespace platform]
//
// --codes: the codes the drawing holds; the array runs from the lowest to the
// highest of them, a code between that the drawing leaves out taking blank
// rows. --blank lists the codes whose glyphs must be empty; every other
// glyph must have ink. A drawing that breaks a rule stops the build with
// file:line.
#include <set>
#include <string>

#include "tools/common/args.h"
#include "tools/common/cpp_emit.h"
#include "tools/common/diagnostic.h"
#include "tools/common/files.h"
#include "tools/fontc/font_drawing.h"

namespace {

// "32,138-142,167" -> {32, 138, 139, 140, 141, 142, 167}
std::set<int> ParseCodeList(const std::string& text, const char* option) {
  std::set<int> codes;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t dash = item.find('-');
    try {
      const int first = std::stoi(item.substr(0, dash));
      const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
      if (first > last) throw 0;
      for (int c = first; c <= last; ++c) {
        if (!tools::IsDrawableCode(c)) throw 0;
        codes.insert(c);
      }
    } catch (...) {
      throw tools::UsageError(std::string(option) +
                              " needs codes or ranges in 32..169 or 219..223, not '" + item + "'");
    }
    start = end + 1;
  }
  return codes;
}

void Run(int argc, char** argv) {
  const tools::Args args(argc, argv, {"input", "height", "name", "blank", "output", "include", "codes", "namespace"}, {});
  const std::string input = args.Get("input");
  const long height = args.Number("height");
  if (height < 1 || height > 32) throw tools::UsageError("--height must be 1..32");
  const std::string name = args.Get("name");
  if (!tools::IsIdentifier(name)) throw tools::UsageError("--name must be a C++ identifier");
  const std::set<int> blank = ParseCodeList(args.Find("blank").value_or(""), "--blank");
  const auto codes_text = args.Find("codes");
  const std::set<int> codes = codes_text ? ParseCodeList(*codes_text, "--codes") : tools::TextCodes();
  if (codes.empty()) throw tools::UsageError("--codes lists no code");
  for (int code : blank)
    if (!codes.count(code))
      throw tools::UsageError("--blank names code " + std::to_string(code) + ", which --codes leaves out");

  const tools::FontDrawing font = tools::ParseFontDrawing(input, int(height), codes);
  for (int code : codes) {
    const std::string what = "glyph " + std::to_string(code) + " (" + tools::LabelOf(code) + ")";
    if (blank.count(code) && !font.IsBlank(code))
      tools::Fail(input, font.HeaderLine(code), what + " must be blank");
    if (!blank.count(code) && font.IsBlank(code))
      tools::Fail(input, font.HeaderLine(code), what + " is blank but must be drawn");
  }

  tools::CppArray array;
  array.name = name;
  array.per_line = int(height);
  const int first = *codes.begin(), last = *codes.rbegin();
  array.comment = std::to_string(last - first + 1) + " glyphs for the codes " + std::to_string(first) + ".." +
                  std::to_string(last) + ", " + std::to_string(height) + " rows each, one glyph a line.";
  for (int code = first; code <= last; ++code) {
    if (codes.count(code)) {
      for (uint8_t row : font.Glyph(code)) array.bytes.push_back(row);
    } else {
      array.bytes.insert(array.bytes.end(), size_t(height), 0);
    }
  }

  tools::CppSource source;
  source.input = input;
  source.tool = "fontc";
  if (auto include = args.Find("include")) source.includes.push_back(*include);
  if (auto name_space = args.Find("namespace")) {
    if (!tools::IsIdentifier(*name_space)) throw tools::UsageError("--namespace must be a C++ identifier");
    source.name_space = *name_space;
  }
  source.arrays.push_back(array);
  tools::WriteFileAtomically(args.Get("output"), tools::RenderCpp(source));
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("fontc", [&] { Run(argc, argv); });
}
