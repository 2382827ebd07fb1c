#!/bin/sh
# Runs every fuzz target (or those named) for <seconds> each, over a working corpus in
# build/fuzz/corpus/<target> seeded from fuzz/corpus/<target>. Builds the fuzz preset first.
#
#   sh tools/fuzz.sh <seconds> [target ...]
#
# Inputs are at most TVX_FUZZ_MAX_LEN bytes (default 1024), and AddressSanitizer records no
# allocation stacks (ten times the speed; run a finding's input again with the program alone to see
# them). TVX_FUZZ_RUNS=<n> stops each target after n executions instead (the time still bounds it);
# TVX_FUZZ_WORKERS=<n> runs n processes per target (libFuzzer's fork mode); TVX_FUZZ_NO_BUILD=1
# skips the build (for several runs side by side); TVX_FUZZ_SIDE_BY_SIDE=1 runs the targets at
# once. A target that finds a fault stops the script with its crash input in
# build/fuzz/findings/<target>.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:?usage: sh tools/fuzz.sh <seconds> [target ...]}
shift
targets=${*:-"argument_fuzzer registration_script_fuzzer history_file_fuzzer sim_text_fuzzer hda_reply_fuzzer method_fuzzer"}
workers=${TVX_FUZZ_WORKERS:-1}
runs=${TVX_FUZZ_RUNS:--1}
max_len=${TVX_FUZZ_MAX_LEN:-1024}
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}

if [ -z "${TVX_FUZZ_NO_BUILD:-}" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
fi

# One target's run; fails when the target found a fault.
run_target() {
  target=$1
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  [ -d "fuzz/corpus/$target" ] && cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
  set -- -max_total_time="$seconds" -runs="$runs" -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/" \
         -timeout=10 -rss_limit_mb=2048
  [ "$workers" -gt 1 ] && set -- "$@" -fork="$workers" -ignore_crashes=0
  log=build/fuzz/findings/$target-${seconds}s-$$.log  # runs side by side keep their own logs
  if ! build/fuzz/bin/"$target" "$@" "$work" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz: $target found a fault; its input is in $findings" >&2
    return 1
  fi
  execs=$(grep -a '^stat::number_of_executed_units:' "$log" | tail -1 | sed 's/.*: *//')
  cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1)
  echo "fuzz: $target clean: ${execs:-?} executions in ${seconds}s or less, $cov"
}

if [ -n "${TVX_FUZZ_SIDE_BY_SIDE:-}" ]; then
  # Every target at once, one process each (the suite's short smoke run).
  pids=""
  for target in $targets; do
    run_target "$target" &
    pids="$pids $!"
  done
  status=0
  for pid in $pids; do wait "$pid" || status=1; done
  exit "$status"
fi
for target in $targets; do
  run_target "$target" || exit 1
done
