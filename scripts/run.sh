#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine. With no display at hand it runs the program
# on a private Xvfb display for a few seconds, saves a screenshot of its window and prints the path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake/configure.sh windows >/dev/null
cmake --build --preset windows --target tarnell
build=$PWD/build/windows
exe=$build/tarnell.exe

. cmake/wine-env.sh
tarnell_wine_prefix "$build"

if [ -n "${DISPLAY:-}" ]; then
  exec "$WINE" "$exe"
fi

shot=$build/screenshot.png
tarnell_start_xvfb "$(mktemp -d)"
"$WINE" "$exe" &
for _ in $(seq 1 60); do
  # The prefix runs a Wine virtual desktop: its X window appears once the program shows its window.
  xdotool search --name 'Wine desktop|^Tarnell$|^타르넬$' >/dev/null 2>&1 && break
  sleep 0.5
done
sleep 2
import -window root "$shot"
"$WINESERVER" -k || true
kill "$XVFB_PID" 2>/dev/null || true
echo "No display: the window ran on a private Xvfb display; screenshot saved to $shot"
