#!/usr/bin/env bash
# CPU share and peak memory of the live show.
#   bench/live-cpu.sh SECONDS xvfb|dummy [intro options...]
# xvfb: under a private Xvfb server (1280x1024x24), whose own CPU time is
# reported beside the intro's; dummy: SDL's dummy video driver. Sound goes to
# SDL's dummy audio device unless SDL_AUDIODRIVER says otherwise. The show is
# stopped after SECONDS; shares are of one core over that time.
set -eu
cd "$(dirname "$0")/.."
secs=$1 mode=$2
shift 2
bin=${BIN:-out/release/intro}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
if [ "$mode" = xvfb ]; then
  command -v Xvfb >/dev/null || { echo "live-cpu: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$work/display")"
  unset SDL_VIDEODRIVER
  x0=$(cpu_ticks $xvfb)
else
  export SDL_VIDEODRIVER=dummy
fi
/usr/bin/time -f "%U %S %M %w" -o "$work/time" timeout -s INT "$secs" "$bin" "$@" >/dev/null 2>"$work/err" || true
read -r user sys peak_kb switches < <(tail -1 "$work/time")
line=$(awk -v u="$user" -v s="$sys" -v t="$secs" -v m="$peak_kb" -v w="$switches" \
  'BEGIN { printf "intro %.2f%% of a core, peak %.1f MB, %d sleeps/s (all threads)", 100 * (u + s) / t, m / 1024, w / t }')
if [ "$mode" = xvfb ]; then
  x1=$(cpu_ticks $xvfb)
  line="$line; Xvfb $(awk -v a="$x0" -v b="$x1" -v k="$ticks" -v t="$secs" 'BEGIN { printf "%.2f%%", 100 * (b - a) / k / t }')"
fi
echo "[$mode $*] $line"
