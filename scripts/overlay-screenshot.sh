#!/bin/sh
# Screenshots of the live window under a virtual X display, without sound:
# the study overlay (Tab) AFTER seconds into scene 1 (the DSP plays the
# opening sample) and into scene 9 (the FM channels), then scene 9 paused (P)
# with the overlay hidden again; side by side in OUT (default
# docs/overlay.png). Also checks that the paused window does not change.
# Needs xvfb, xdotool, x11-apps (xwd) and python3.
# Usage: [AFTER=SECONDS] scripts/overlay-screenshot.sh [OUT]
set -eu
out=${1:-docs/overlay.png}
intro=${INTRO:-out/release/intro}
[ -x "$intro" ] || { echo "build first: $intro is missing" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/session.sh" <<'SESSION'
#!/bin/sh
set -eu
intro=$1 work=$2 scene=$3 after=$4
prefix=$work/$scene
SDL_AUDIODRIVER=dummy "$intro" --seed 1 --start-at "$scene" >/dev/null &
pid=$!
window=$(xdotool search --sync --name "^intro - $scene ")
xdotool windowfocus --sync "$window"
sleep "$after"
xdotool key --window "$window" Tab
sleep 0.5
xwd -silent -id "$window" > "$prefix-overlay.xwd"
xdotool key --window "$window" p
sleep 0.5
xwd -silent -id "$window" > "$prefix-paused-1.xwd"
sleep 2
xwd -silent -id "$window" > "$prefix-paused-2.xwd"
xdotool key --window "$window" Tab
sleep 0.5
xwd -silent -id "$window" > "$prefix-paused.xwd"
kill "$pid"
wait "$pid" 2>/dev/null || true
SESSION
for scene in 1 9; do
  xvfb-run -a -s "-screen 0 1024x900x24" sh "$work/session.sh" "$intro" "$work" "$scene" "${AFTER:-1.5}"
  if cmp -s "$work/$scene-paused-1.xwd" "$work/$scene-paused-2.xwd"; then
    echo "scene $scene paused: the window stayed the same for 2 s"
  else
    echo "scene $scene paused: the window changed while paused" >&2
    exit 1
  fi
done
python3 "$here/xwd2png.py" "$work/1-overlay.xwd" "$work/9-overlay.xwd" "$work/9-paused.xwd" > "$out"
echo "wrote $out"
