#!/usr/bin/env bash
# Makes docs/contact-sheet.png: one frame of every scene of the seed-1 show,
# side by side with captions. The frame of a scene is the refresh at a
# fraction of its span (FRACTION below; some scenes look best late or early).
# Run after an intended change to what the show draws; scripts/regen-golden.sh
# calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-out/release}
OUT=${OUT:-docs/contact-sheet.png}
make build BUILD="$BUILD" >/dev/null

# Fraction of each scene's span (scene number -> percent) where its frame is
# taken; scenes not listed use the middle.
declare -A FRACTION=([1]=90 [2]=40 [3]=30 [4]=6 [5]=24 [6]=70 [7]=50 [8]=30 [9]=40 [10]=50 [11]=14)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/intro" --headless --seed 1 --timeline "$work/timeline.txt" >/dev/null

args=()
while IFS=$'\t' read -r scene name first last presented seed; do
  [[ "$scene" -ge 1 && "$scene" -le 11 && "$first" != "-" ]] || continue
  pct=${FRACTION[$scene]:-50}
  refresh=$(( first + (last - first) * pct / 100 ))
  "$BUILD/intro" --headless --seed 1 --frames "$work/s$scene:$refresh-$refresh" >/dev/null
  png=$(ls "$work/s$scene"/*.png | head -n 1)
  args+=("$scene $name @$refresh=$png")
done < "$work/timeline.txt"

mkdir -p "$(dirname "$OUT")"
"$BUILD/contactsheet" --out "$OUT" --columns 4 "${args[@]}"
echo "wrote $OUT (${#args[@]} scenes)"
