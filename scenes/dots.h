// Sixteen rings of dots drawn straight into video memory.
#pragma once

namespace intro {

void DotsScene();

}  // namespace intro
