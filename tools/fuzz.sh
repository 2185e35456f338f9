#!/usr/bin/env bash
# Fuzzes every reader of outside data with libFuzzer (ASan and UBSan on): each target under
# tests/*/fuzz/ runs for SECONDS (default 300), JOBS at a time (default 4), from its seeds and
# the corpus kept in the fuzz build; with RUNS set in the environment a target also stops after
# that many executions. Prints a table (markdown) of each target's executions, executions a
# second, coverage (libFuzzer's count of edges reached, over its seeds at the start and at the
# end of the run) and findings; a finding (crash, leak, timeout, out of memory) is kept in
# build-fuzz/fuzz-findings/TARGET/ and makes the exit code 1; those of earlier runs stay there
# and are not counted again.
#   tools/fuzz.sh [SECONDS] [JOBS] [TARGET...]
#   RUNS=10000000 tools/fuzz.sh 3600 6      # ten million each, or an hour where it cannot
#   TABLE=1 tools/fuzz.sh 0 0 [TARGET...]    # only the table, from the logs of the last runs
# With targets named (fuzz_imagefile fuzz_reorganise, say) only those are built and run, so
# that runs of different targets can go on side by side in one build. FLOXBERG_FUZZ_BUILD
# names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
jobs=${2:-4}
shift $(( $# < 2 ? $# : 2 ))
wanted=("$@")
build=${FLOXBERG_FUZZ_BUILD:-$root/build-fuzz}
runs=${RUNS:--1}

table=${TABLE:-}

[ -n "$table" ] || "$root/tools/packages.sh"
[ -n "$table" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DFLOXBERG_FUZZ=ON -DFLOXBERG_SANITIZE=ON -DFLOXBERG_TESTS=OFF -DFLOXBERG_BENCH=OFF >/dev/null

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
  [ -n "$table" ] || cmake --build "$build" -j6 --target "${wanted[@]}" >/dev/null
else
  [ -n "$table" ] || cmake --build "$build" -j6 >/dev/null
fi
# A finding ends libFuzzer's run; the target then starts again from its corpus, until its time
# or its executions are used up (or it has found MaxFindings things), so that one finding does
# not end the search for the others. Each pass has its log; the totals are added up from them.
MaxFindings=20
run() {
  local source=$1 name seeds corpus findings started left pass=0 done=0 n
  name=$(basename "$source" .cpp)
  seeds=$root/${source%.cpp}
  corpus=$build/fuzz-corpus/$name
  findings=$build/fuzz-findings/$name
  mkdir -p "$corpus" "$findings"
  rm -f "$build/fuzz-$name".*.log "$build/fuzz-$name.seconds"
  # findings of earlier runs stay in their folder; only those of this run are counted
  touch "$build/fuzz-$name.started"
  # the coverage of the seeds alone, before the run: the figure to hold a change against
  "$build/$name" -runs=0 -max_len=65536 "$seeds" >"$build/fuzz-$name.seeds.log" 2>&1 || true
  started=$SECONDS
  while :; do
    left=$(( seconds - (SECONDS - started) ))
    (( left > 0 )) || break
    (( runs < 0 || done < runs )) || break
    pass=$(( pass + 1 ))
    # new inputs go to the corpus in the build tree; the seeds are only read
    if "$build/$name" -max_total_time="$left" -runs=$(( runs < 0 ? -1 : runs - done )) \
         -timeout=60 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
         -artifact_prefix="$findings/" "$corpus" "$seeds" >"$build/fuzz-$name.$pass.log" 2>&1; then
      break
    fi
    # interrupted (libFuzzer's exit code for it): stopped by hand, no finding
    ! grep -q 'libFuzzer: run interrupted' "$build/fuzz-$name.$pass.log" || break
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-$name.$pass.log" |
        grep -o '[0-9]*$' || true)
    done=$(( done + ${n:-0} ))
    (( pass < MaxFindings )) || break
  done
  echo $(( SECONDS - started )) >"$build/fuzz-$name.seconds"
}
for source in "${sources[@]}"; do
  [ -z "$table" ] || break
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  run "$source" &
done
wait

# The last coverage count a log prints ("cov: N"), or "?".
coverage() {
  local n
  n=$(grep -o 'cov: [0-9]*' "$1" 2>/dev/null | tail -1 | grep -o '[0-9]*$' || true)
  echo "${n:-?}"
}
status=0
echo "| target | executions | per second | seeds' coverage | coverage | findings |"
echo "|---|---:|---:|---:|---:|---:|"
for source in "${sources[@]}"; do
  name=$(basename "$source" .cpp)
  total=0 last=""
  for log in "$build/fuzz-$name".[0-9]*.log; do
    [ -e "$log" ] || continue
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    # a pass still going has no totals yet: its last status line's count
    [ -n "$n" ] || n=$(grep -ao '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
    total=$(( total + ${n:-0} ))
    last=$log
  done
  took=$(cat "$build/fuzz-$name.seconds" 2>/dev/null || echo 0)
  # still going: the time since it started, to its last log line
  if [ "$took" -eq 0 ] && [ -e "$build/fuzz-$name.started" ] && [ -n "$last" ]; then
    took=$(( $(stat -c %Y "$last") - $(stat -c %Y "$build/fuzz-$name.started") ))
  fi
  found=0
  [ ! -e "$build/fuzz-$name.started" ] ||
    found=$(find "$build/fuzz-findings/$name" -type f -newer "$build/fuzz-$name.started" | wc -l)
  [ "$found" -eq 0 ] || status=1
  echo "| $name | $total | $(( total / (took > 0 ? took : 1) )) |" \
       "$(coverage "$build/fuzz-$name.seeds.log") | $(coverage "${last:-/dev/null}") | $found |"
done
[ "$status" -eq 0 ] || echo "findings are in $build/fuzz-findings/; logs in $build/fuzz-*.log"
exit $status
