#!/usr/bin/env bash
# Fails when a program names any of the tests' hooks: they are built only into the test programs and into
# the end-to-end build's program (TARNELL_TEST_HOOKS), never into the Windows lane's or a release's.
# Usage: scripts/no_test_hooks.sh PROGRAM.exe (unstripped)
set -euo pipefail
hooks=(
  SetShellOpenHook SetUpdateDialogHook SetServicePauseHook SetFetchTimeoutForTests SetWorkerStartFailsForTests
  SetAutomaticProxyUnavailableForTests SetSystemColorsForTesting TarnellTestThrow
)
program=${1:?usage: $0 PROGRAM.exe}
symbols=$(x86_64-w64-mingw32-nm "$program")
# A stripped program would pass without a look: its entry point must be among the names.
grep -q 'wWinMain' <<<"$symbols" || { echo "$program: no symbols to look at" >&2; exit 1; }
pattern=$(IFS='|'; echo "${hooks[*]}")
found=$(grep -oE "$pattern" <<<"$symbols" | sort -u | tr '\n' ' ' || true)
if [ -n "$found" ]; then
  echo "$program holds test hooks: $found" >&2
  exit 1
fi
echo "$program holds none of the tests' hooks"
