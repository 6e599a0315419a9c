#!/usr/bin/env bash
# Serves the built web page (make web) on this machine only, for trying it
# in a browser: http://127.0.0.1:PORT/ (PORT 8000 unless given).
set -eu
dir=${1:-out/web}
port=${2:-8000}
[ -f "$dir/index.html" ] || { echo "serve-web: no page in $dir (run make web)" >&2; exit 1; }
echo "serve-web: http://127.0.0.1:$port/  (?seed=N for a fixed seed; Ctrl-C stops)" >&2
exec python3 -m http.server --bind 127.0.0.1 --directory "$dir" "$port"
