#!/usr/bin/env bash
# Builds every preset and runs every test: the source's format and its layering, the native core, the Windows
# build under Wine with the release packages (installed, upgraded and removed under Wine), the program end to
# end under Wine, the core under AddressSanitizer and UndefinedBehaviorSanitizer, the program and the core
# through a second compiler (clang), then each fuzzer for a bounded time. Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

lane() {  # lane NAME: starts a lane, and prints how long the one before took
  [ -z "${lane_name:-}" ] || echo "-- $lane_name: $((SECONDS - lane_start)) s"
  lane_name=$1
  lane_start=$SECONDS
  [ -z "$lane_name" ] || echo "== $lane_name"
}

lane format
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# No room includes a room above it (the table in scripts/check_layers.py).
lane layers
python3 scripts/check_layers_test.py
scripts/check_layers.py

# e2e: the real tarnell.exe driven from outside, its probe and service on a loopback fixture.
for preset in native windows e2e sanitize; do
  lane "$preset"
  cmake/configure.sh "$preset" >/dev/null
  cmake --build --preset "$preset"
  # The program as the release packages build it: none of the tests' hooks in it.
  if [ "$preset" = windows ]; then scripts/no_test_hooks.sh build/windows/tarnell.exe; fi
  ctest --preset "$preset"
done

# The second compiler: the program and everything it links, built and linked by clang and lld for
# mingw-w64 (its tests are the windows lane's); the core and its tests built by clang and run natively.
lane clang-windows
cmake/configure.sh clang-windows >/dev/null
cmake --build --preset clang-windows
# One run under Wine, so that a program that builds but cannot start does not pass: its help is the
# mingw-w64 build's, word for word.
for build in build/windows build/clang-windows; do
  timeout 300 cmake/wine-run.sh "$build/tarnell.exe" --help >"$build/help.txt"
done
[ -s build/windows/help.txt ] && cmp build/windows/help.txt build/clang-windows/help.txt
lane clang-native
cmake/configure.sh clang-native >/dev/null
cmake --build --preset clang-native
ctest --preset clang-native

if [ -f tests/fuzz/CMakeLists.txt ]; then
  lane fuzz
  scripts/fuzz.sh "${TARNELL_FUZZ_SECONDS:-60}"
fi
lane ""
