// Writes a captured refresh as an indexed-colour PNG: the indices are the
// video memory bytes, the palette is the DAC with each 6-bit component c
// stored as (c * 255 + 31) / 63.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vga.h"

namespace host {

// Writes the PNG through an OutputFile: the name appears only with the whole
// file. Returns false (and sets `error`, with the reason) when the file
// cannot be written.
bool WriteFramePng(const platform::Frame& frame, const std::string& path, std::string* error);

// 64-bit FNV-1a of the image and the 768 DAC components.
uint64_t FrameHash(const platform::Frame& frame);

}  // namespace host
