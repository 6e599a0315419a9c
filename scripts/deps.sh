#!/usr/bin/env bash
# Finds the Debian packages the build needs and installs the missing ones
# (as root), or prints the one apt-get command that would and stops.
#   scripts/deps.sh        what the native build, `make run` and the tests need
#   scripts/deps.sh web    also what the web page and its browser test need
#   scripts/deps.sh clang  also clang with its sanitizer and fuzzer runtimes
set -eu
packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev
          libx11-dev libxext-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libsoxr-dev libxxhash-dev
          ffmpeg xvfb)
for group in "$@"; do
  case "$group" in
    # the web page (make web) and its browser test
    web) packages+=(emscripten chromium python3-websockets) ;;
    # clang: the second compiler, the sanitizer builds and the fuzzers; llvm:
    # llvm-symbolizer for the sanitizers' stack traces; libclang-rt-dev:
    # clang's sanitizer and libFuzzer runtimes
    clang) packages+=(clang llvm libclang-rt-dev) ;;
    *) echo "deps: unknown group '$group' (web, clang)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "deps: missing packages: ${missing[*]}" >&2
  echo "deps: install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
