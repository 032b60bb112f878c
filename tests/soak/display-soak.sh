#!/usr/bin/env bash
# GUI soak: the main window offscreen with a project of 200 displays against
# zeb7-sim with 5 % dropped, corrupted and delayed answers, paced at 115200 baud,
# for MINUTES; one line per minute. Run by hand:
#   tests/soak/display-soak.sh [BUILD_DIR] [MINUTES] [display_soak options...]
# BUILD_DIR is a configured build tree with the GUI; display_soak is built in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
minutes=${2:-30}
shift $(( $# > 2 ? 2 : $# ))
cmake --build "$build" --target display_soak >/dev/null
QT_QPA_PLATFORM=offscreen exec "$build/tests/soak/display_soak" --minutes "$minutes" "$@"
