#!/usr/bin/env bash
# Fuzzes every reader of outside data with libFuzzer (ASan and UBSan on): each target under
# tests/*/fuzz/ runs for SECONDS (default 300), JOBS at a time (default 4), from its seeds and
# the corpus kept in the fuzz build. Prints the executions and the findings of each target; a
# finding (crash, leak, timeout, out of memory) is kept in build-fuzz/fuzz-findings/TARGET/ and
# makes the exit code 1; those of earlier runs stay there and are not counted again.
#   tools/fuzz.sh [SECONDS] [JOBS] [TARGET...]
# With targets named (fuzz_imagefile fuzz_reorganise, say) only those run. FLOXBERG_FUZZ_BUILD
# names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
jobs=${2:-4}
shift $(( $# < 2 ? $# : 2 ))
wanted=("$@")
build=${FLOXBERG_FUZZ_BUILD:-$root/build-fuzz}

"$root/tools/packages.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DFLOXBERG_FUZZ=ON -DFLOXBERG_SANITIZE=ON -DFLOXBERG_TESTS=OFF -DFLOXBERG_BENCH=OFF >/dev/null
cmake --build "$build" -j6 >/dev/null

mapfile -t sources < <(cd "$root" && ls tests/*/fuzz/*.cpp | sort)
if [ ${#wanted[@]} -gt 0 ]; then
  chosen=()
  for name in "${wanted[@]}"; do
    found=""
    for source in "${sources[@]}"; do
      [ "$(basename "$source" .cpp)" = "$name" ] && found=$source
    done
    [ -n "$found" ] || { echo "no fuzz target $name" >&2; exit 2; }
    chosen+=("$found")
  done
  sources=("${chosen[@]}")
fi
run() {
  local source=$1 name seeds corpus findings
  name=$(basename "$source" .cpp)
  seeds=$root/${source%.cpp}
  corpus=$build/fuzz-corpus/$name
  findings=$build/fuzz-findings/$name
  mkdir -p "$corpus" "$findings"
  # new inputs go to the corpus in the build tree; the seeds are only read
  "$build/$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" \
    >"$build/fuzz-$name.log" 2>&1 || true
}
# Findings of earlier runs stay in their folders; only those of this run are counted.
stamp=$build/fuzz-started
touch "$stamp"
for source in "${sources[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  run "$source" &
done
wait

status=0
printf '%-14s %12s %10s  %s\n' target executions per-second findings
for source in "${sources[@]}"; do
  name=$(basename "$source" .cpp)
  log=$build/fuzz-$name.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(find "$build/fuzz-findings/$name" -type f -newer "$stamp" | wc -l)
  [ "$found" -eq 0 ] || status=1
  printf '%-14s %12s %10s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "$found"
done
[ "$status" -eq 0 ] || echo "findings are in $build/fuzz-findings/; logs in $build/fuzz-*.log"
exit $status
