#!/usr/bin/env bash
# Long fuzzing by hand: every fuzz_* target of a fuzz build (make fuzz) runs
# until it has used CPU_SECONDS of processor time (default one hour), in
# chunks of CHUNK wall seconds on a corpus that persists in WORK, JOBS
# targets at a time, at the lowest priority. Prints per target: CPU seconds,
# runs, the last coverage line and whether a crash input was left. TARGETS
# (names, blank-separated) picks the targets and their order; default all.
#   tests/soak/fuzz-hours.sh [FUZZ_BUILD] [WORK]
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_BUILD=${1:-build-fuzz}
WORK=${2:-$FUZZ_BUILD/fuzz-hours}
CPU_SECONDS=${CPU_SECONDS:-3600}
CHUNK=${CHUNK:-600}
JOBS=${JOBS:-2}
mkdir -p "$WORK"

one() {
  local bin=$1 name seeds dir cpu=0 runs=0 chunk=0 u s
  name=$(basename "$bin")
  seeds=tests/fuzz/corpus/${name#fuzz_}
  dir=$WORK/$name
  mkdir -p "$dir/corpus"
  [[ -f $dir/cpu ]] && read -r cpu runs chunk <"$dir/cpu"
  while awk -v c="$cpu" -v l="$CPU_SECONDS" 'BEGIN{exit !(c < l)}'; do
    chunk=$((chunk + 1))
    local args=(-max_total_time="$CHUNK" -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus")
    [[ -d $seeds ]] && args+=("$seeds")
    if ! /usr/bin/time -f "%U %S" -o "$dir/time" nice -n 19 "$bin" "${args[@]}" >"$dir/log.$chunk" 2>&1; then
      echo "$name: FAILED in chunk $chunk, see $dir/log.$chunk" >&2
      tail -n 5 "$dir/time" >&2 || true
    fi
    read -r u s < <(tail -n 1 "$dir/time")
    cpu=$(awk -v c="$cpu" -v u="$u" -v s="$s" 'BEGIN{printf "%.1f", c + u + s}')
    runs=$((runs + $(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log.$chunk" | grep -o '[0-9]*$' || echo 0)))
    echo "$cpu $runs $chunk" >"$dir/cpu"
  done
  local cov
  cov=$(grep -h -o 'cov: [0-9]* ft: [0-9]*' "$dir"/log.* | tail -n 1)
  local crashes
  crashes=$(find "$dir" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' -o -maxdepth 1 -name 'timeout-*' | wc -l)
  echo "$name: cpu_seconds=$cpu runs=$runs chunks=$chunk $cov corpus=$(find "$dir/corpus" -type f | wc -l) crash_inputs=$crashes"
}
export -f one
export WORK CPU_SECONDS CHUNK
targets() {
  if [[ -n ${TARGETS:-} ]]; then
    for t in $TARGETS; do echo "$FUZZ_BUILD/tests/fuzz/$t"; done
  else
    find "$FUZZ_BUILD/tests/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort
  fi
}
targets |
  xargs -P "$JOBS" -I{} bash -c 'one "$@"' _ {}
