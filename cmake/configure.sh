#!/usr/bin/env bash
# configure.sh PRESET [CMAKE_ARGS...], run from the source folder: `cmake --preset PRESET CMAKE_ARGS...`,
# also in a build tree that another generator made. Trees from before the presets used Ninja were made with
# Unix Makefiles, and CMake refuses to switch generators in place: such a tree is configured afresh
# (--fresh drops its cache; the rest of the folder, such as its Wine prefix, stays).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:?preset}
shift

# The tree: -B DIR (or -BDIR) among the arguments, else the preset's own, build/PRESET.
build=$here/build/$preset
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    -B) build=${args[i + 1]:-} ;;
    -B?*) build=${args[i]#-B} ;;
  esac
done

# The generator the preset asks for, through the presets it inherits.
wanted=$(python3 - "$here/CMakePresets.json" "$preset" <<'EOF'
import json, sys
presets = {p["name"]: p for p in json.load(open(sys.argv[1]))["configurePresets"]}
todo = [sys.argv[2]]
while todo:
    p = presets.get(todo.pop(0), {})
    if "generator" in p:
        print(p["generator"])
        break
    inherits = p.get("inherits", [])
    todo += [inherits] if isinstance(inherits, str) else inherits
EOF
)

fresh=()
cached=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$cached" ] && [ -n "$wanted" ] && [ "$cached" != "$wanted" ]; then
  echo "$build: made with $cached, configured afresh for $wanted" >&2
  fresh=(--fresh)
fi
exec cmake --preset "$preset" "${fresh[@]}" "$@"
