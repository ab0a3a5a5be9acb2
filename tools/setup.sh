#!/usr/bin/env bash
# Installs what Snowhold needs on Debian 12 (only what is missing; with sudo when not
# root), builds it (with the patch set for the music beside the program), then plays or
# tests.
#   tools/setup.sh play [OPTION]...   build the game and start it with those options
#   tools/setup.sh test   build everything and run every test (what CI runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-play}
jobs=$(nproc 2>/dev/null || echo 2)

# the game sends replays to a world table with libcurl; the score server (snowhold-scores)
# is built from the same tree
play_packages=(build-essential cmake pkg-config liballegro4-dev liballeggl4-dev libsdl2-dev freepats libcurl4-openssl-dev
               nlohmann-json3-dev libcpp-httplib-dev libsqlite3-dev libpqxx-dev)
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils python3 python3-xlib
               postgresql chromium
               clang libclang-rt-14-dev libbox2d-dev libbullet-dev
               desktop-file-utils appstream lintian man-db dpkg-dev file)

install_missing() {
   local missing=()
   for p in "$@"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
   done
   ((${#missing[@]})) || return 0
   local sudo=()
   [ "$(id -u)" -eq 0 ] || sudo=(sudo)
   echo "Installing: ${missing[*]}"
   "${sudo[@]}" apt-get update -q
   "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# cmake_build DIR [cmake options...]: configures DIR once, then builds it
cmake_build() {
   local dir=$1
   shift
   cmake -S "$root" -B "$dir" "$@" >/dev/null
   cmake --build "$dir" -j "$jobs"
}

case "$mode" in
play)
   install_missing "${play_packages[@]}"
   cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
   cmake --build "$root/build" -j "$jobs" --target snowhold
   cd "$root"
   exec "$root/build/snowhold" "${@:2}"
   ;;
test)
   install_missing "${play_packages[@]}" "${test_packages[@]}"
   exec "$root/tools/run_tests.sh"
   ;;
*)
   echo "usage: tools/setup.sh play|test" >&2
   exit 2
   ;;
esac
