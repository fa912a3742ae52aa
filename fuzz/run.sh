#!/bin/sh
# Runs one fuzz target of build-fuzz/ for SECONDS over its seeds (fuzz/corpus/NAME) and what
# earlier runs kept (build-fuzz/corpus/NAME), with JOBS workers; a finding is written to
# build-fuzz/findings/ and fails the run. Prints the target's executions per second and the
# coverage it reached (edges and features, as libFuzzer counts them).
#   fuzz/run.sh NAME SECONDS [JOBS]
set -eu
name=$1
seconds=$2
jobs=${3:-1}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build-fuzz/bin/${name}_fuzzer
seeds=$top/fuzz/corpus/$name
kept=$top/build-fuzz/corpus/$name
findings=$top/build-fuzz/findings
log=$top/build-fuzz/logs/$name.log
mkdir -p "$kept" "$findings" "$(dirname "$log")"
# Inputs are kept to a size the target turns over quickly (the .reg seeds include a 131 KB
# file, which still seeds the run).
case $name in
  reg_import) max_len=16384 ;;
  *) max_len=4096 ;;
esac
status=0
# -close_fd_mask=1: the preview's and the device's own lines on standard output are dropped.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len="$max_len" -close_fd_mask=1 \
  -print_final_stats=1 -artifact_prefix="$findings/$name-" "$kept" "$seeds" > "$log" 2>&1 ||
  status=$?
execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
done_line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|INITED|pulse|NEW|REDUCE)' "$log" | tail -1)
cov=$(echo "$done_line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
ft=$(echo "$done_line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz $name: ${seconds}s, ${units:-0} runs, ${execs:-0} exec/s, coverage ${cov:-?} edges, ${ft:-?} features"
if [ "$status" -ne 0 ]; then
  echo "fuzz $name: FINDING (exit $status); see $log and $findings/" >&2
  grep -E '^(==[0-9]+==ERROR|SUMMARY)' "$log" >&2 || tail -20 "$log" >&2
  exit 1
fi
