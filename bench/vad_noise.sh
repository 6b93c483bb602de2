#!/usr/bin/env bash
# How much of the speech the voice-activity model of make-vad finds in noise, and how many frames of noise it takes for
# speech, beside WebRTC's voice-activity detector at its four levels on the same frames.
#
#   bench/vad_noise.sh [-m MODEL]
#
# Two sets of recordings: those of PocketSphinx's tests at 16 kHz, and the 568 prompts of a telephone exchange. Each set
# is joined into one recording, a second of digital silence before and after each file, so that each program starts
# once. Each file is first brought to the set's speech level; then one steady noise, white or with the long-term
# spectrum of the set's speech, is mixed in at 20, 10, 5 and 0 dB below that level. The speech is the 30 ms frames
# within the regions that the model finds in the clean recording. Each cell is the share of those frames found, and
# the count of other frames taken for speech. A further row has the clean recording at -40 dB, without noise.
#
# -m  a model in place of the one that make-vad writes now
set -euo pipefail
cd "$(dirname "$0")/.."

model=
while getopts m: option; do
  case $option in
    m) model=$OPTARG ;;
    *) exit 2 ;;
  esac
done

bin=build/release/bin
work=build/vad_noise
sphinx=/usr/share/pocketsphinx/test/data
prompts=/usr/share/asterisk/sounds/en_US_f_Allison
mkdir -p $work/audio

# The peer runs from its own folder, outside the tree.
if [ ! -e $work/npm/node_modules/webrtcvad ]; then
  mkdir -p $work/npm
  (cd $work/npm && [ -e package.json ] || npm init -y > /dev/null) && (cd $work/npm && npm install --silent webrtcvad)
fi

if [ -z "$model" ]; then
  model=$work/vad.task
  $bin/make-vad -o $model
fi

if [ ! -e $work/sphinx.json ]; then
  files=()
  for name in goforward.raw numbers.raw something.raw cards/00{1,2,3,4,5}.wav librivox/*.wav; do
    for path in $sphinx/$name; do
      out=$work/audio/sphinx-$(basename "${path%.*}").raw
      case $path in
        *.raw) cp "$path" "$out" ;;
        *) sox "$path" -t raw -e signed -b 16 -r 16000 -c 1 "$out" ;;
      esac
      files+=("$out")
    done
  done
  node bench/vad_noise.js join $work sphinx "${files[@]}"
fi

if [ ! -e $work/asterisk.json ]; then
  files=()
  while read -r name; do
    out=$work/audio/asterisk-${name//\//-}.raw
    ffmpeg -nostdin -v error -y -f g722 -i "$prompts/$name" -f s16le -ar 16000 -ac 1 "$out"
    files+=("$out")
  done < <(find $prompts/ -name '*.g722' -printf '%P\n' | LC_ALL=C sort)
  node bench/vad_noise.js join $work asterisk "${files[@]}"
fi

regions() { $bin/orrivox -t $model -v "$1" > "$2"; }

for corpus in sphinx asterisk; do
  regions $work/$corpus.raw $work/$corpus-clean.regions
  node bench/vad_noise.js mix $work $corpus
  for audio in $work/$corpus-*.raw; do regions "$audio" "${audio%.raw}.regions"; done
done

node bench/vad_noise.js score $work $work/npm/node_modules/webrtcvad sphinx asterisk
