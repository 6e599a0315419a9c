#!/usr/bin/env bash
# Regenerates the golden files under tests/golden after an intended change
# to what the show draws or plays. Review the diff before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-out/release}
make build BUILD="$BUILD"
"$BUILD/intro_tests" --gtest_filter='*Golden*' --regen
git --no-pager diff --stat -- tests/golden
# The README's contact sheet shows the same seed-1 show.
BUILD="$BUILD" scripts/contact-sheet.sh
