// bitimage: a 1-bit image in PBM form -> a C++ byte array of packed rows.
//
//   bitimage --in FILE.pbm --out FILE.cpp --name NAME --width W --height H
//            [--pad] [--include HEADER]
//   bitimage --in A.pbm,B.pbm,... --width WA,WB,... --height HA,HB,... ...
//
// Input: plain PBM ("P1": pixels written as 0 and 1, editable in any text
// editor; # starts a comment) or raw PBM ("P4"). In PBM a 1 is a black pixel;
// here a 1 is a lit pixel (a lit cell of lettering or of a banner), so what an
// image viewer shows black is what the intro lights.
//
// Output: H rows from top to bottom, each W/8 bytes; in every byte bit 7 is
// the leftmost of its eight pixels and a set bit is a lit pixel. W must be a
// multiple of 8; with --pad each row is instead filled out to the next whole
// byte with unlit pixels. The image must be exactly W x H. Given lists of
// files and sizes, the images are packed back to back into the one array, in
// the order given (a block of images that the program addresses by offset).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/args.h"
#include "tools/common/cpp_emit.h"
#include "tools/common/diagnostic.h"
#include "tools/common/files.h"

namespace {

using tools::Fail;

struct Bitmap {
  int width = 0;
  int height = 0;
  int header_line = 1;       // the line that holds the height
  std::vector<uint8_t> lit;  // one entry a pixel, row-major, 1 = lit
};

// Walks the text part of a PBM file, counting lines for the messages.
class Scanner {
 public:
  Scanner(const std::string& path, const std::vector<uint8_t>& data, size_t start)
      : path_(path), data_(data), pos_(start) {}

  int Line() const { return line_; }
  size_t Position() const { return pos_; }

  // Skips whitespace and # comments.
  void SkipSpace() {
    while (pos_ < data_.size()) {
      const uint8_t c = data_[pos_];
      if (c == '#') {
        while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
      } else if (std::isspace(c)) {
        if (c == '\n') ++line_;
        ++pos_;
      } else {
        break;
      }
    }
  }

  int ReadNumber(const std::string& what) {
    SkipSpace();
    if (pos_ >= data_.size()) Fail(path_, line_, "the file ends before the " + what);
    long value = 0;
    size_t digits = 0;
    while (pos_ < data_.size() && std::isdigit(data_[pos_])) {
      value = value * 10 + (data_[pos_] - '0');
      if (value > 65535) Fail(path_, line_, "the " + what + " is too large");
      ++pos_;
      ++digits;
    }
    if (digits == 0)
      Fail(path_, line_, "expected the " + what + ", found '" + char(data_[pos_]) + "'");
    return int(value);
  }

  // P1 raster: the next 0 or 1; whitespace and comments may stand between.
  uint8_t ReadPlainPixel(size_t index, size_t count) {
    SkipSpace();
    if (pos_ >= data_.size())
      Fail(path_, last_pixel_line_, "the image ends after " + std::to_string(index) + " of its " +
                             std::to_string(count) + " pixels");
    last_pixel_line_ = line_;
    const char c = char(data_[pos_++]);
    if (c != '0' && c != '1')
      Fail(path_, line_, std::string("unexpected '") + c + "' among the pixels (only 0 and 1)");
    return uint8_t(c - '0');
  }

  // P4: the single whitespace byte that ends the header.
  void SkipHeaderEnd() {
    if (pos_ >= data_.size() || !std::isspace(data_[pos_]))
      Fail(path_, line_, "expected one whitespace byte after the height");
    if (data_[pos_] == '\n') ++line_;
    ++pos_;
  }

 private:
  const std::string& path_;
  const std::vector<uint8_t>& data_;
  size_t pos_;
  int line_ = 1;
  int last_pixel_line_ = 1;  // where the image's pixels stop, if they stop early
};

Bitmap ReadPbm(const std::string& path) {
  const std::vector<uint8_t> data = tools::ReadFileBytes(path);
  if (data.size() < 2 || data[0] != 'P' || (data[1] != '1' && data[1] != '4'))
    Fail(path, 1, "not a PBM image (the file must start with P1 or P4)");
  const bool plain = data[1] == '1';
  Scanner scan(path, data, 2);
  Bitmap image;
  image.width = scan.ReadNumber("width");
  image.height = scan.ReadNumber("height");
  image.header_line = scan.Line();
  if (image.width == 0 || image.height == 0)
    Fail(path, image.header_line, "the image is empty");
  const size_t count = size_t(image.width) * size_t(image.height);
  if (plain) {
    // Every pixel takes at least a byte of the file, so a header that
    // promises more than the file holds is refused before it costs memory.
    image.lit.reserve(std::min(count, data.size()));
    for (size_t i = 0; i < count; ++i) image.lit.push_back(scan.ReadPlainPixel(i, count));
    scan.SkipSpace();
    if (scan.Position() < data.size())
      Fail(path, scan.Line(), "more pixels than " + std::to_string(image.width) + " x " +
                                  std::to_string(image.height));
  } else {
    scan.SkipHeaderEnd();
    const size_t row_bytes = (size_t(image.width) + 7) / 8;
    const size_t start = scan.Position();
    const size_t expected = row_bytes * size_t(image.height);
    if (data.size() - start != expected)
      Fail(path, scan.Line(), "the raster holds " + std::to_string(data.size() - start) +
                                  " bytes, expected " + std::to_string(expected));
    image.lit.resize(count);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const uint8_t byte = data[start + size_t(y) * row_bytes + size_t(x) / 8];
        image.lit[size_t(y) * size_t(image.width) + size_t(x)] = (byte >> (7 - x % 8)) & 1;
      }
  }
  return image;
}

// Packs rows of lit flags into bytes, bit 7 leftmost.
std::vector<uint8_t> Pack(const Bitmap& image) {
  const size_t row_bytes = (size_t(image.width) + 7) / 8;
  std::vector<uint8_t> bytes(row_bytes * size_t(image.height), 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.lit[size_t(y) * size_t(image.width) + size_t(x)])
        bytes[size_t(y) * row_bytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
  return bytes;
}

// A comma-separated list of option values ("a,b,c"; a single value is a
// list of one).
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    items.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

long ListNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0)
    throw tools::UsageError("option --" + option + " needs non-negative numbers, not '" + text + "'");
  return value;
}

void Run(int argc, char** argv) {
  const tools::Args args(argc, argv, {"in", "out", "name", "width", "height", "include"}, {"pad"});
  const std::vector<std::string> inputs = SplitList(args.Get("in"));
  const std::vector<std::string> widths = SplitList(args.Get("width"));
  const std::vector<std::string> heights = SplitList(args.Get("height"));
  const std::string out = args.Get("out");
  const std::string name = args.Get("name");
  if (!tools::IsIdentifier(name)) throw tools::UsageError("--name '" + name + "' is not a C++ name");
  if (widths.size() != inputs.size() || heights.size() != inputs.size())
    throw tools::UsageError("give one --width and one --height for each of the " +
                            std::to_string(inputs.size()) + " images");

  tools::CppArray array;
  array.name = name;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& in = inputs[i];
    const long width = ListNumber("width", widths[i]);
    const long height = ListNumber("height", heights[i]);
    const Bitmap image = ReadPbm(in);
    if (image.width != width || image.height != height)
      Fail(in, image.header_line, "the image is " + std::to_string(image.width) + " x " +
                                      std::to_string(image.height) + ", expected " +
                                      std::to_string(width) + " x " + std::to_string(height));
    if (image.width % 8 != 0 && !args.Flag("pad"))
      Fail(in, image.header_line, "the width " + std::to_string(image.width) +
                                      " is not a multiple of 8 (--pad fills the rows)");
    const std::vector<uint8_t> packed = Pack(image);
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    if (inputs.size() == 1) {
      // One image: a source line per row.
      array.per_line = int((image.width + 7) / 8);
      array.comment = size + " pixels, one row a line; bit 7 is the leftmost pixel, a set bit is lit.";
    } else {
      array.comment += "From byte " + std::to_string(array.bytes.size()) + ": " + in + ", " + size +
                       " pixels.\n";
    }
    array.bytes.insert(array.bytes.end(), packed.begin(), packed.end());
  }
  if (inputs.size() > 1) array.comment += "In every byte bit 7 is the leftmost pixel; a set bit is lit.";

  tools::CppSource source;
  source.input = args.Get("in");
  source.tool = "bitimage";
  if (auto include = args.Find("include")) source.includes.push_back(*include);
  source.arrays.push_back(std::move(array));
  tools::WriteFileAtomically(out, tools::RenderCpp(source));
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("bitimage", [&] { Run(argc, argv); });
}
