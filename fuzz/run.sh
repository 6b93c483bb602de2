#!/usr/bin/env bash
# Runs fuzzers side by side: fuzz/run.sh SECONDS [TARGET...]. What they learn stays in build/fuzz/corpus for the next
# run. What they find lands in build/fuzz/findings; once it is mended, move it to fuzz/regressions/TARGET.
set -euo pipefail
cd "$(dirname "$0")/../build/fuzz"

seconds=$1
shift
[ $# -gt 0 ] || set -- model container wave settings grammar lmwords lmtext kenlm

bin/fuzz-seeds corpus
mkdir -p findings
declare -A jobs
for target; do
  mkdir -p "corpus/$target"
  dict=()
  [ -s "corpus/$target.dict" ] && dict=(-dict="corpus/$target.dict")
  "bin/fuzz-$target" "corpus/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=25 \
    -entropic=0 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="findings/$target-" >"$target.log" 2>&1 &
  jobs[$target]=$!
done

status=0
for target; do
  wait "${jobs[$target]}" && outcome="nothing found" || { outcome="see build/fuzz/$target.log"; status=1; }
  echo "$target: $(awk '/number_of_executed_units/ { print $2 }' "$target.log") runs, $outcome"
done
exit $status
