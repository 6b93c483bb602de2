#!/usr/bin/env bash
# Makes a phrase spotter and a voice-activity detector, and runs both on a recording. "make demo" calls it with the
# folder of the built programs and a folder for the models.
set -euo pipefail

bin=$1
models=$2
recording=/usr/share/pocketsphinx/test/data/goforward.raw

say() { printf '\n# %s\n' "$1"; }

# Shows a command, and runs it.
run() {
  local word line='$'
  for word; do [[ $word == *" "* ]] && line+=" \"$word\"" || line+=" $word"; done
  echo "$line"
  "$@"
}

mkdir -p "$models"

say "Compile three phrases into a task model."
run "$bin/make-spotter" -o "$models/spotter.task" "go forward" "ten meters" "turn around"

say "A man says \"go forward ten meters\". The hits, with their times in milliseconds and their scores:"
run "$bin/orrivox" -t "$models/spotter.task" -v -p $recording | tee "$models/hits.txt"
grep -q ') go forward' "$models/hits.txt"

say "Where in the recording is speech?"
run "$bin/make-vad" -o "$models/vad.task"
run "$bin/orrivox" -t "$models/vad.task" -v -p $recording

say "Now your own phrase, from the microphone. Operating points go from 1 (strict) to 9 (lenient)."
echo "$bin/make-spotter -o hello.task \"hello computer\""
echo "$bin/orrivox -t hello.task -s operating-point=5"
