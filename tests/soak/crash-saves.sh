#!/usr/bin/env bash
# kill -9 during saves: for each file kind, start tests/soak/save_loop saving two
# versions in turn, kill it at a random moment, and check that the file is then
# exactly one of the two complete versions, and so is every project backup.
# Run by hand:
#   tests/soak/crash-saves.sh [BUILD_DIR] [KILLS_PER_KIND] [KINDS...]
# BUILD_DIR is a configured build tree; the save_loop target is built in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
kills=${2:-100}
shift $(( $# > 2 ? 2 : $# ))
kinds=("$@")
((${#kinds[@]})) || kinds=(hex rcg kvt kvtp)
cmake --build "$build" --target save_loop >/dev/null
driver=$build/tests/soak/save_loop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
printf '%-5s %6s %5s %5s %7s %8s %11s %7s\n' kind kills old new broken missing bad_backups strays
for kind in "${kinds[@]}"; do
  dir=$work/$kind
  mkdir -p "$dir"
  old=0 new=0 bad=0 missing=0 badbak=0 strays=0
  for ((i = 0; i < kills; i++)); do
    rm -f "$dir"/*
    mkfifo "$dir/ready"
    "$driver" "$kind" "$dir/file.$kind" "$dir/ref0" "$dir/ref1" >"$dir/ready" &
    pid=$!
    # Saving starts once the driver has its data (a synchronised database for kvtp).
    if ! read -r -t 120 line <"$dir/ready" || [[ $line != ready ]]; then
      echo "$kind: the save loop did not start" >&2
      kill -9 "$pid" 2>/dev/null || true
      exit 1
    fi
    if cmp -s "$dir/ref0" "$dir/ref1"; then echo "$kind: the two versions are alike" >&2; exit 1; fi
    # A random moment within the first 0-200 ms of saving.
    sleep "0.$(printf '%03d' $((RANDOM % 200)))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [[ ! -e $dir/file.$kind ]]; then
      missing=$((missing + 1))
    elif cmp -s "$dir/file.$kind" "$dir/ref0"; then
      old=$((old + 1))
    elif cmp -s "$dir/file.$kind" "$dir/ref1"; then
      new=$((new + 1))
    else
      bad=$((bad + 1))
      cp "$dir/file.$kind" "$work/../zeb7-crash-$kind-$i.bad" 2>/dev/null || true
    fi
    # The project's backups are earlier versions, each complete.
    for b in "$dir/file.$kind".bak*; do
      [[ -e $b ]] || continue
      cmp -s "$b" "$dir/ref0" || cmp -s "$b" "$dir/ref1" || badbak=$((badbak + 1))
    done
    # Temporary files left by the killed writer (names other than the file and its backups).
    strays=$((strays + $(find "$dir" -maxdepth 1 -name 'file*' ! -name "file.$kind" ! -name "file.$kind.bak*" | wc -l)))
  done
  printf '%-5s %6d %5d %5d %7d %8d %11d %7d\n' "$kind" "$kills" "$old" "$new" "$bad" "$missing" "$badbak" "$strays"
  ((bad == 0 && missing == 0 && badbak == 0)) || status=1
done
exit $status
