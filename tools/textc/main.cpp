// textc: converts UTF-8 texts into the code page of the intro (ASCII, and
// Kamenicky for the Czech letters) as C++ byte arrays, checking that every
// character has a code and a visible glyph in the font that will show it.
//
//   textc --input greetings.txt --font8 font8.txt --font13 font13.txt
//         --output greetings.cpp --header greetings.h --include assets/text/greetings.h
//
// Input: one text a line,
//
//   NAME FONT [plain]: text
//
// NAME is the C++ name of the array, FONT is font8 or font13. The text is
// everything after ": " up to the end of the line, spaces included. By
// default the array is a length byte followed by the codes (at most 255);
// with "plain" it holds the codes alone. Empty lines and lines starting with
// ';' are ignored. The space is the one blank glyph a text may contain.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cpp_emit.h"
#include "tools/common/diagnostic.h"
#include "tools/common/files.h"
#include "tools/fontc/font_drawing.h"
#include "tools/textc/kamenicky.h"

namespace {

constexpr uint8_t kSpace = 32;
constexpr size_t kLongestPascal = 255;

struct Text {
  std::string name;
  std::string font;
  bool plain = false;
  std::vector<uint8_t> codes;
  int line = 0;
};

Text ParseLine(const std::string& file, int number, const std::string& line,
               const std::map<std::string, const tools::FontDrawing*>& fonts) {
  const auto bad = [&] {
    tools::Fail(file, number, "expected 'NAME font8|font13 [plain]: text'");
  };
  const size_t colon = line.find(':');
  if (colon == std::string::npos) bad();
  std::vector<std::string> words;
  {
    std::string word;
    for (char c : line.substr(0, colon)) {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(word), word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  if (words.size() < 2 || words.size() > 3) bad();
  Text text;
  text.line = number;
  text.name = words[0];
  text.font = words[1];
  if (!tools::IsIdentifier(text.name))
    tools::Fail(file, number, "'" + text.name + "' is not a C++ name");
  auto font = fonts.find(text.font);
  if (font == fonts.end())
    tools::Fail(file, number, "unknown font '" + text.font + "' (font8 or font13)");
  if (words.size() == 3) {
    if (words[2] != "plain") tools::Fail(file, number, "unknown option '" + words[2] + "'");
    text.plain = true;
  }

  std::string body = line.substr(colon + 1);
  if (!body.empty() && body[0] == ' ') body.erase(0, 1);
  for (size_t i = 0; i < body.size();) {
    const auto c = tools::DecodeUtf8(body, i);
    if (!c) tools::Fail(file, number, "malformed UTF-8");
    const auto code = tools::CodeOf(*c);
    if (!code) tools::Fail(file, number, tools::DescribeCharacter(*c) + " has no code in the intro's code page");
    if (*code != kSpace && font->second->IsBlank(*code))
      tools::Fail(file, number, tools::DescribeCharacter(*c) + " (code " + std::to_string(*code) +
                                    ") has a blank glyph in " + text.font);
    text.codes.push_back(*code);
  }
  if (!text.plain && text.codes.size() > kLongestPascal)
    tools::Fail(file, number, "text has " + std::to_string(text.codes.size()) +
                                  " characters; a length byte holds at most 255");
  return text;
}

void Run(int argc, char** argv) {
  const tools::Args args(argc, argv,
                         {"input", "font8", "font13", "output", "header", "include"}, {});
  const std::string input = args.Get("input");
  const tools::FontDrawing font8 = tools::ParseFontDrawing(args.Get("font8"), 8);
  const tools::FontDrawing font13 = tools::ParseFontDrawing(args.Get("font13"), 13);
  const std::map<std::string, const tools::FontDrawing*> fonts = {{"font8", &font8},
                                                                 {"font13", &font13}};

  std::vector<Text> texts;
  std::map<std::string, int> seen;
  const std::vector<std::string> lines = tools::SplitLines(tools::ReadFileBytes(input));
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = int(i) + 1;
    const std::string& line = lines[i];
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';') continue;
    Text text = ParseLine(input, number, line, fonts);
    if (auto it = seen.find(text.name); it != seen.end())
      tools::Fail(input, number, "'" + text.name + "' is defined twice (first on line " +
                                     std::to_string(it->second) + ")");
    seen[text.name] = number;
    texts.push_back(std::move(text));
  }

  tools::CppSource source;
  source.input = input;
  source.tool = "textc";
  if (auto include = args.Find("include")) source.includes.push_back(*include);
  std::string header = "// generated from " + input + " by textc; do not edit\n#pragma once\n\n" +
                       "#include <cstdint>\n\nnamespace intro {\n\n";
  for (const Text& text : texts) {
    tools::CppArray array;
    array.name = text.name;
    array.comment = std::string(text.plain ? "Codes" : "Length byte, then the codes") +
                    " of line " + std::to_string(text.line) + ", set in " + text.font + ".";
    if (!text.plain) array.bytes.push_back(uint8_t(text.codes.size()));
    array.bytes.insert(array.bytes.end(), text.codes.begin(), text.codes.end());
    header += "extern const uint8_t " + text.name + "[" + std::to_string(array.bytes.size()) +
              "];\n";
    source.arrays.push_back(std::move(array));
  }
  header += "\n}  // namespace intro\n";
  tools::WriteFileAtomically(args.Get("output"), tools::RenderCpp(source));
  if (auto path = args.Find("header")) tools::WriteFileAtomically(*path, header);
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("textc", [&] { Run(argc, argv); });
}
