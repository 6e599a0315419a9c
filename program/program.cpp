#include "program/program.h"

#include <cstring>

#include "assets/music/music.h"
#include "assets/picture/picture.h"
#include "assets/samples/samples.h"

namespace intro {
namespace {

constexpr uint32_t kPage = 0x10000;

// Appends a block; a DMA block that would cross a physical 64 KiB page
// boundary starts at the next page instead.
uint32_t Place(std::vector<uint8_t>& image, platform::Linear load, const uint8_t* data,
               uint32_t size, bool dma) {
  uint32_t offset = uint32_t(image.size() + 15) & ~15u;
  if (dma) {
    const uint32_t start = load + offset;
    if ((start / kPage) != ((start + size - 1) / kPage)) offset = ((start / kPage) + 1) * kPage - load;
  }
  image.resize(offset, 0);
  image.insert(image.end(), data, data + size);
  return offset;
}

}  // namespace

ImageLayout BuildProgramImage(platform::Linear load) {
  ImageLayout l;
  l.opening_sample = Place(l.bytes, load, OpeningSampleData, sizeof OpeningSampleData, true);
  l.word_sample = Place(l.bytes, load, WordSampleData, sizeof WordSampleData, true);
  l.closing_sample = Place(l.bytes, load, ClosingSampleData, sizeof ClosingSampleData, true);
  l.module = Place(l.bytes, load, BuiltInModule, BuiltInModuleSize, false);
  // The picture is also the feedback zoom's scratch, so it lies writable in
  // the image like any variable of the program.
  l.picture = Place(l.bytes, load, PictureImage, sizeof PictureImage, false);
  return l;
}

Program::Program(platform::Machine& machine) : machine_(machine), session_(machine) {
  const ImageLayout layout = BuildProgramImage(platform::Machine::kProgramStart);
  const platform::Linear base = machine.LoadProgram(layout.bytes);
  Globals& g = session_.globals();
  g.OpeningSample = base + layout.opening_sample;
  g.WordSample = base + layout.word_sample;
  g.ClosingSample = base + layout.closing_sample;
  g.MusicModule = base + layout.module;
  g.PictureScratch = machine.Memory() + base + layout.picture;
}

uint8_t Program::Run() {
  try {
    IntroMain();
  } catch (const platform::ProcessExit& e) {
    return e.code;
  }
  return 0;
}

}  // namespace intro
