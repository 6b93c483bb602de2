#!/usr/bin/env bash
# How many spoken phrases the example spotter finds, and at what cost, beside PocketSphinx's keyword search.
#
#   bench/wake_word.sh [-n NET]... [-a FOLDER] [PHRASE...]
#
# The audio is the 568 prompts of a telephone exchange: a real voice, which the net was not trained on. They are joined
# into one recording, so that each program starts once. A pair of a phrase and a prompt whose transcript holds it counts
# as found if the phrase is reported within the prompt. Every report within another prompt is a false alarm.
#
# -n  a net from train-phone-net in place of the example net; given more than once, the nets take turns at each point,
#     so that their rows are measured side by side
# -a  the audio and the prompts of a folder that "train-phone-net -H FOLDER" wrote, in place of the telephone exchange's,
#     without PocketSphinx
set -euo pipefail
cd "$(dirname "$0")/.."

nets=()
audio=
while getopts n:a: option; do
  case $option in
    n) nets+=("$OPTARG") ;;
    a) audio=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ ${#nets[@]} -gt 0 ] || nets=(examples/english.net)

[ $# -gt 0 ] || set -- "pound key" "please enter" "conference" "password"
# In the form of the transcripts and of the reports: lower-case words, with single blanks between them.
phrases=()
for phrase; do phrases+=("$(awk '{ $0 = tolower($0); gsub(/[^a-z\047]+/, " "); $1 = $1; print }' <<< "$phrase")"); done

bin=build/release/bin
work=build/wake_word
prompts=/usr/share/asterisk/sounds/en_US_f_Allison
transcripts=/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz
bytes_per_second=32000
gap_bytes=16000
sphinx_thresholds=(1e+5 1e+0 1e-5 1e-10)

# Writes audio.raw, and prompts.tsv with the second at which each prompt ends and its words.
join_prompts() {
  zcat $transcripts > $work/transcripts
  : > $work/audio.raw
  find $prompts/ -name '*.g722' -printf '%P\n' | LC_ALL=C sort | while read -r file; do
    ffmpeg -nostdin -v error -f g722 -i "$prompts/$file" -f s16le - >> $work/audio.raw
    head -c $gap_bytes /dev/zero >> $work/audio.raw
    awk -F': *' -v name="${file%.g722}" -v end="$(stat -c %s $work/audio.raw)" -v rate=$bytes_per_second '
      $1 == name { words = tolower(substr($0, length(name) + 2)); gsub(/[^a-z\047]+/, " ", words) }
      END { printf "%.3f\t %s \n", end / rate, words }' $work/transcripts
  done > $work/prompts.tmp
  mv $work/prompts.tmp $work/prompts.tsv
}

# Runs a command, and leaves its CPU seconds and peak memory in $work/cost.
measure() { /usr/bin/time -o $work/cost -f '%U %S %M' "$@"; }

# Both write a line for each report: the second at its middle, a tab and the phrase.
run_orrivox() {
  measure $bin/orrivox -t $work/spotter$2.task -s operating-point="$1" - < "$audio/audio.raw" |
    awk '{ middle = ($1 + $2) / 2000; sub(/^ *[0-9]+ +[0-9]+ /, ""); print middle "\t" $0 }'
}

run_sphinx() {
  printf "%s /$1/\n" "${phrases[@]}" > $work/keywords
  measure pocketsphinx_continuous -infile "$audio/audio.raw" -kws $work/keywords -time yes -logfn /dev/null |
    awk '$NF ~ /^[0-9.]+$/ { middle = ($(NF - 2) + $(NF - 1)) / 2; NF -= 3; print middle "\t" $0 }'
}

# Scores the reports of one run, as a row of the table.
score() {
  cat > $work/reports
  awk -F'\t' -v label="$1" -v cost="$(cat $work/cost)" -v list="$(printf '%s\t' "${phrases[@]}")" '
    function holds(prompt, phrase) { return index(words[prompt], " " phrase) > 0 }
    NR == FNR { ends[++prompts] = $1; words[prompts] = $2; next }
    {
      for (prompt = 1; prompt < prompts && ends[prompt] < $1; prompt++) {}
      if (!holds(prompt, $2)) alarms++
      else if (!seen[prompt, $2]++) found++
    }
    END {
      for (i = split(list, phrases) - 1; i > 0; i--) for (p = 1; p <= prompts; p++) pairs += holds(p, phrases[i])
      split(cost, used, " ")
      seconds = used[1] + used[2]
      printf "%-22s %3d of %3d %4.0f%% %8d %9.2f s %7.3f%% %7.1f MB\n", label, found, pairs,
             pairs ? 100 * found / pairs : 0, alarms, seconds, 100 * seconds / ends[prompts], used[3] / 1024
    }' "$audio/prompts.tsv" $work/reports
}

scripts/setup.sh
scripts/setup.sh bench
cmake --preset release > /dev/null
cmake --build --preset release --target orrivox make-spotter > /dev/null
mkdir -p $work
if [ -n "$audio" ]; then
  sphinx_thresholds=()
else
  audio=$work
  [ -f $work/prompts.tsv ] || join_prompts
fi
for i in "${!nets[@]}"; do
  $bin/make-spotter -n "${nets[i]}" -o $work/spotter$i.task "${phrases[@]}"
  [ ${#nets[@]} -eq 1 ] || echo "orrivox $((i + 1)): ${nets[i]}"
done

printf '\n%-22s %16s %8s %11s %8s %10s\n' "" found "false" "CPU time" "of audio" "memory"
for point in {1..9}; do
  for i in "${!nets[@]}"; do
    label="orrivox, point $point"
    [ ${#nets[@]} -eq 1 ] || label="orrivox $((i + 1)), point $point"
    run_orrivox "$point" "$i" | score "$label"
  done
done
for threshold in "${sphinx_thresholds[@]+"${sphinx_thresholds[@]}"}"; do run_sphinx "$threshold" | score "PocketSphinx, $threshold"; done
