// greetc: the greetings table, from UTF-8 text to the intro's fixed records.
//
//   greetc --input greetings.txt --font8 font8.txt --font13 font13.txt
//          --output greetings_table.cpp [--include assets/greetings/greetings.h]
//
// Input: one record a line, exactly 18 of them, in display order:
//
//   [HEADING] MEMBERS
//
// HEADING is everything between the brackets, spaces included, at most 12
// characters, each with a code in the intro's code page and, but for the
// space, a glyph in Font13. MEMBERS, if any, follow the bracket after one
// space: at most 90 characters of tokens separated by single spaces, each
// token at most 23 characters (the scene shows no more of a token), made of
// characters with a glyph in Font8 and of underscores, which join words
// inside a token and so may stand neither at its start nor at its end.
// Empty lines and lines starting with ';' are skipped.
//
// Output: `const GreetingsRecord GreetingsTable[18]`, each record a length
// byte and 12 heading codes, then a length byte and 90 member codes, with
// the bytes past each length 0.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/diagnostic.h"
#include "tools/common/files.h"
#include "tools/fontc/font_drawing.h"
#include "tools/textc/kamenicky.h"

namespace {

using tools::Fail;

constexpr size_t kRecords = 18;
constexpr size_t kLongestHeading = 12;
constexpr size_t kLongestMembers = 90;
constexpr size_t kLongestToken = 23;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kUnderscore = 95;

struct Record {
  std::vector<uint8_t> heading;
  std::vector<uint8_t> members;
  int line = 0;
};

// Codes of a UTF-8 text (`what` names it in messages); `allowed_blank` names
// the one blank-glyph code besides the space that the text may hold (0 for
// none).
std::vector<uint8_t> Encode(const std::string& file, int line, const std::string& text,
                            const std::string& what, const tools::FontDrawing& font,
                            const std::string& font_name, uint8_t allowed_blank) {
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < text.size();) {
    const std::string at = "character " + std::to_string(codes.size() + 1) + " of the " + what + ": ";
    const auto c = tools::DecodeUtf8(text, i);
    if (!c) Fail(file, line, at + "malformed UTF-8");
    const auto code = tools::CodeOf(*c);
    if (!code) Fail(file, line, at + tools::DescribeCharacter(*c) + " has no code in the intro's code page");
    if (*code != kSpace && *code != allowed_blank && font.IsBlank(*code))
      Fail(file, line, at + tools::DescribeCharacter(*c) + " (code " + std::to_string(*code) +
                           ") has a blank glyph in " + font_name);
    codes.push_back(*code);
  }
  return codes;
}

// Tokens separated by single spaces, none longer than the scene shows, with
// underscores only between the characters of a token.
void CheckTokens(const std::string& file, int line, const std::vector<uint8_t>& members) {
  if (members.front() == kSpace) Fail(file, line, "the members start with a space");
  if (members.back() == kSpace) Fail(file, line, "the members end with a space");
  size_t start = 0;
  while (start < members.size()) {
    size_t end = start;
    while (end < members.size() && members[end] != kSpace) ++end;
    const std::string which = "token " + std::to_string(start + 1) + ".." + std::to_string(end) +
                              " of the members ";
    if (end == start)
      Fail(file, line, "two spaces in a row after character " + std::to_string(start) +
                           " of the members");
    if (end - start > kLongestToken)
      Fail(file, line, which + "has " + std::to_string(end - start) +
                           " characters; the scene shows at most 23");
    if (members[start] == kUnderscore || members[end - 1] == kUnderscore)
      Fail(file, line, which + "starts or ends with an underscore (it joins words inside a token)");
    start = end + 1;
  }
}

Record ParseRecord(const std::string& file, int line, const std::string& text,
                   const tools::FontDrawing& font8, const tools::FontDrawing& font13) {
  const size_t close = text.find(']');
  if (text[0] != '[' || close == std::string::npos)
    Fail(file, line, "expected '[HEADING] MEMBERS'");
  Record record;
  record.line = line;
  record.heading = Encode(file, line, text.substr(1, close - 1), "heading", font13, "font13", 0);
  if (record.heading.size() > kLongestHeading)
    Fail(file, line, "the heading has " + std::to_string(record.heading.size()) +
                         " characters; a record holds at most 12");

  const std::string rest = text.substr(close + 1);
  if (rest.empty()) return record;
  if (rest[0] != ' ' || rest.size() == 1)
    Fail(file, line, "after the heading's ']' expected the end of the line or one space and "
                     "the members");
  record.members = Encode(file, line, rest.substr(1), "members", font8, "font8", kUnderscore);
  if (record.members.size() > kLongestMembers)
    Fail(file, line, "the members have " + std::to_string(record.members.size()) +
                         " characters; a record holds at most 90");
  CheckTokens(file, line, record.members);
  return record;
}

// The codes as a braced list, 16 to a source line.
std::string Bytes(const std::vector<uint8_t>& codes) {
  std::string s = "{";
  char hex[8];
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) s += i % 16 == 0 ? ",\n         " : ", ";
    std::snprintf(hex, sizeof hex, "0x%02x", codes[i]);
    s += hex;
  }
  return s + "}";
}

std::string Render(const std::string& input, const std::string& include,
                   const std::vector<Record>& records) {
  std::string s = "// generated from " + input + " by greetc; do not edit\n";
  if (!include.empty()) s += "#include \"" + include + "\"\n";
  s += "\nnamespace intro {\n\n";
  s += "extern const GreetingsRecord GreetingsTable[" + std::to_string(kRecords) + "];\n";
  s += "const GreetingsRecord GreetingsTable[" + std::to_string(kRecords) + "] = {\n";
  for (const Record& r : records) {
    s += "    // line " + std::to_string(r.line) + "\n";
    s += "    {{" + std::to_string(r.heading.size()) + ", " + Bytes(r.heading) + "},\n";
    s += "     {" + std::to_string(r.members.size()) + ", " + Bytes(r.members) + "}},\n";
  }
  s += "};\n\n}  // namespace intro\n";
  return s;
}

void Run(int argc, char** argv) {
  const tools::Args args(argc, argv, {"input", "font8", "font13", "output", "include"}, {});
  const std::string input = args.Get("input");
  const tools::FontDrawing font8 = tools::ParseFontDrawing(args.Get("font8"), 8);
  const tools::FontDrawing font13 = tools::ParseFontDrawing(args.Get("font13"), 13);

  std::vector<Record> records;
  const std::vector<std::string> lines = tools::SplitLines(tools::ReadFileBytes(input));
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = int(i) + 1;
    const std::string& line = lines[i];
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';') continue;
    if (records.size() == kRecords)
      Fail(input, number, "a record beyond the 18 of the table");
    records.push_back(ParseRecord(input, number, line, font8, font13));
  }
  if (records.size() != kRecords)
    Fail(input, std::max(int(lines.size()), 1), "the table has " + std::to_string(records.size()) +
                                       " records, not 18");
  tools::WriteFileAtomically(args.Get("output"), Render(input, args.Find("include").value_or(""), records));
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("greetc", [&] { Run(argc, argv); });
}
