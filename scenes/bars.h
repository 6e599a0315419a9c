// A twisting shaded column with the reversed opening sample.
#pragma once

namespace intro {

void BarsScene();

}  // namespace intro
