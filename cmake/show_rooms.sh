#!/usr/bin/env bash
# The rooms as the build enforces them: for each room, the folders that its
# files, and every target that links its library, can include. They are the
# links in the room's include folder in the build tree (rooms/ROOM), which
# CMakeLists.txt makes; no target has the source root as an include folder.
#
# Usage: cmake/show_rooms.sh [BUILD_DIR]    (default build/ci: cmake --preset ci first)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
rooms=(error numeric text system geo server)
for room in "${rooms[@]}"; do
  folder=$build/rooms/$room
  [[ -d $folder ]] || { echo "show_rooms: no $folder: configure a preset first" >&2; exit 1; }
  included=()
  for below in "${rooms[@]}"; do
    [[ -e $folder/$below ]] && included+=("$below/")
  done
  printf '%-8s may include %s\n' "$room/" "${included[*]}"
done
