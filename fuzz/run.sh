#!/usr/bin/env bash
# Runs fuzzers, at most four side by side: fuzz/run.sh SECONDS [TARGET...]. What they learn stays in
# build/fuzz/corpus for the next run. What they find lands in build/fuzz/findings; once it is mended, move it to
# fuzz/regressions/TARGET.
set -euo pipefail
cd "$(dirname "$0")/../build/fuzz"

seconds=$1
shift
[ $# -gt 0 ] || set -- model container wave settings grammar lmwords lmtext kenlm arpa regex semantics textrules \
  pronunciation orthnorm lvcsr lmtrie classes streams records graphtext tables counts crf fasttext bert taskdata phrases
most=${FUZZ_JOBS:-4}

bin/fuzz-seeds corpus
mkdir -p findings

run() {
  local target=$1 dict=()
  mkdir -p "corpus/$target"
  [ -s "corpus/$target.dict" ] && dict=(-dict="corpus/$target.dict")
  if nice -n 10 "bin/fuzz-$target" "corpus/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=25 \
    -entropic=0 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="findings/$target-" >"$target.log" 2>&1; then
    outcome="nothing found"
  else
    outcome="see build/fuzz/$target.log"
  fi
  echo "$target: $(awk '/number_of_executed_units/ { print $2 }' "$target.log") runs, $outcome"
  [ "$outcome" = "nothing found" ]
}

status=0
running=0
for target; do
  if [ "$running" -ge "$most" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
