#!/usr/bin/env bash
# The manual's pictures, taken again after any change to a window: the program on
# its virtual drive (the demo project), each window in turn, under Xvfb when
# xvfb-run is there (else Qt's offscreen platform). Run by hand, then look at the
# pictures and commit them:
#   scripts/manual-shots.sh [BUILD_DIR] [OUT_DIR]
# BUILD_DIR is a configured build tree with the GUI (default build); OUT_DIR
# defaults to docs/manual/images.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/docs/manual/images}" && cd "${2:-$root/docs/manual/images}" && pwd)
cmake --build "$build" --target manual_shots >/dev/null
shots="$build/tests/shots/manual_shots"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}  # a sanitizer build takes pictures too
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$shots" "$out"
else
  QT_QPA_PLATFORM=offscreen "$shots" "$out"
fi
echo "manual-shots: pictures in $out"
