// Ring spirals and a rotating triangle of line figures in a feedback zoom.
#pragma once

namespace intro {

void RingsAndFractalReprise();

}  // namespace intro
