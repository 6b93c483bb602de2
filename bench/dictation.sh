#!/usr/bin/env bash
# How many words the example recogniser gets wrong, and at what cost, beside PocketSphinx under the same trigram.
#
#   bench/dictation.sh
#
# The audio is the prompts of a telephone exchange, a real voice that the net was not trained on, without the tones,
# the silences and the prompts that hold numbers of several digits, single digits written as words, joined with a
# second of silence. The trigram is made from their own transcripts; both recognisers say the words as flite says
# them. Errors are the edit distance between all that was said and all that was heard.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/release/bin
work=build/dictation
prompts=/usr/share/asterisk/sounds/en_US_f_Allison
transcripts=/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz
tlm=/usr/lib/irstlm/bin/tlm
gap_bytes=32000

# Writes prompts.tsv (each prompt's file and words), audio.raw and reference.tsv (the byte at which each prompt ends,
# and its words).
join_prompts() {
  zcat $transcripts > $work/transcripts
  find $prompts/ -name '*.g722' -printf '%P\n' | LC_ALL=C sort > $work/files
  python3 - $work/transcripts $work/files > $work/prompts.tsv <<'PY'
import re, sys
texts = {}
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if not line.startswith(";") and ":" in line:
        name, text = line.split(":", 1)
        texts[name.strip()] = text.strip()
digits = "zero one two three four five six seven eight nine".split()
for file in open(sys.argv[2]):
    file = file.strip()
    text = re.sub(r"\([^)]*\)|\[[^\]]*\]|<[^>]*>", " ", texts.get(file[:-5], ""))  # Tones, silences, notes.
    if re.search(r"\d\d|\d[.,]\d", text):
        continue
    text = re.sub(r"\d", lambda digit: " " + digits[int(digit.group())] + " ", text.lower())
    words = [word.strip("'") for word in re.sub(r"[^a-z']+", " ", text).split()]
    words = [word for word in words if word]
    if words:
        print(file + "\t" + " ".join(words))
PY
  : > $work/audio.raw
  while IFS=$'\t' read -r file words; do
    ffmpeg -nostdin -v error -f g722 -i "$prompts/$file" -f s16le - >> $work/audio.raw
    head -c $gap_bytes /dev/zero >> $work/audio.raw
    printf '%s\t%s\n' "$(stat -c %s $work/audio.raw)" "$words"
  done < $work/prompts.tsv > $work/reference.tsv
}

# An ARPA model with N words: the trigram, and words of random letters at a low probability up to N.
padded_model() {
  python3 - "$1" $work/trigram.arpa > $work/lm-$1.arpa <<'PY'
import random, re, sys
wanted, lines = int(sys.argv[1]), open(sys.argv[2]).read().split("\n")
words = set()
section = None
for line in lines:
    if line.startswith("\\"):
        section = line
    elif section == "\\1-grams:" and len(line.split()) >= 2:
        words.add(line.split()[1])
random.seed(1)
extra = []
while len(words) + len(extra) < wanted + 3:
    word = "".join(random.choice("bcdfghklmnprstvwz") + random.choice("aeiou") for _ in range(random.randint(2, 4)))
    if word not in words:
        words.add(word)
        extra.append(word)
for line in lines:
    match = re.match(r"ngram\s+1\s*=\s*(\d+)", line)
    if match:
        line = "ngram 1=%d" % (int(match.group(1)) + len(extra))
    print(line)
    if line == "\\1-grams:":
        for word in extra:
            print("-7.0\t%s\t-0.3" % word)
PY
}

# The words of a model as PocketSphinx's dictionary, as flite says them ("ax" is "AH" there).
sphinx_dictionary() {
  python3 - $1 > ${1%.arpa}.dict <<'PY'
import subprocess, sys
from concurrent.futures import ThreadPoolExecutor
words, section = [], None
for line in open(sys.argv[1]):
    fields = line.split()
    if line.startswith("\\"):
        section = line.strip()
    elif section == "\\1-grams:" and len(fields) >= 2 and fields[1] not in ("<s>", "</s>", "<unk>"):
        words.append(fields[1])
def say(batch):
    phones = subprocess.run(["flite", "-voice", "slt", "-ps", "-t", "".join(w + ". " for w in batch), "-o", "none"],
                            capture_output=True, text=True, check=True).stdout.split()
    groups = [[]]
    for phone in phones:
        if phone != "pau":
            groups[-1].append(phone)
        elif groups[-1]:
            groups.append([])
    return [group for group in groups if group]
batches = [words[i:i + 200] for i in range(0, len(words), 200)]
for batch, groups in zip(batches, ThreadPoolExecutor().map(say, batches)):
    if len(groups) != len(batch):
        groups = [sum(say([word]), []) for word in batch]
    for word, phones in zip(batch, groups):
        print(word, " ".join("AH" if phone == "ax" else phone.upper() for phone in phones))
PY
}

# Runs a command, and leaves its CPU seconds and peak memory in $work/cost.
measure() { /usr/bin/time -o $work/cost -f '%U %S %M' "$@"; }

# A row of the table from what a run heard.
row() {
  local label=$1 heard=$2
  read -r wrong said percent < <(python3 bench/word_errors.py $work/reference.tsv "$heard")
  read -r user system memory < $work/cost
  local audio_seconds=$(($(stat -c %s $work/audio.raw) / 32000))
  awk -v label="$label" -v wrong=$wrong -v said=$said -v percent=$percent -v cpu="$user + $system" \
      -v memory=$memory -v audio=$audio_seconds 'BEGIN {
    split(cpu, parts, " + "); seconds = parts[1] + parts[2]
    printf "%-34s %5d of %5d %6.1f%% %9.2f s %7.2f%% %8.1f MB\n", label, wrong, said, percent, seconds,
           100 * seconds / audio, memory / 1024 }'
}

run_orrivox() {  # MODEL LABEL [SETTING...]
  local model=$1 label=$2
  shift 2
  measure $bin/orrivox -t $model "$@" - < $work/audio.raw > $work/heard
  row "$label" $work/heard
}

run_sphinx() {  # LM LABEL [OPTION...]
  local lm=$1 label=$2
  shift 2
  measure pocketsphinx_continuous -infile $work/audio.raw -lm $lm -dict ${lm%.arpa}.dict -logfn /dev/null "$@" \
    > $work/heard
  row "$label" $work/heard
}

scripts/setup.sh
scripts/setup.sh bench
cmake --preset release > /dev/null
cmake --build --preset release --target orrivox make-recogniser > /dev/null
mkdir -p $work
[ -f $work/reference.tsv ] || join_prompts
cut -f2 $work/prompts.tsv | sed 's/^/<s> /; s/$/ <\/s>/' > $work/sentences
$tlm -tr=$work/sentences -n=3 -lm=wb -o=$work/trigram.arpa > /dev/null 2>&1
sphinx_dictionary $work/trigram.arpa
echo "$(wc -l < $work/prompts.tsv) prompts of $(cut -f2 $work/reference.tsv | wc -w) words," \
     "$(cut -f2 $work/reference.tsv | tr ' ' '\n' | sort -u | wc -l) of them distinct," \
     "$(($(stat -c %s $work/audio.raw) / 32000)) s of audio"

printf '\n%-34s %14s %7s %11s %8s %11s\n' "" "words wrong" "" "CPU time" "of audio" "peak memory"
for search in hclg lazy otf; do
  $bin/make-recogniser -o $work/$search.task -l $work/trigram.arpa -m $search > /dev/null
  run_orrivox $work/$search.task "orrivox, $search"
done
run_orrivox $work/hclg.task "orrivox, hclg, open beams" -s abs-beam=20000 -s rel-beam=70
run_sphinx $work/trigram.arpa "PocketSphinx"

# Grammars given at run time: the cards recordings under the cards grammar, and "go forward" under its own.
sphinx_data=/usr/share/pocketsphinx/test/data
grammar_recordings=($sphinx_data/cards/00{1..5}.wav $sphinx_data/goforward.raw)
grammar_of() { [[ $1 == */cards/* ]] && echo cards || echo goforward; }
sed 's/^<s> \(.*\)  <\/s> .*/0\t\1/' $sphinx_data/cards/cards.transcription > $work/grammar-reference.tsv
printf '0\tgo forward ten meters\n' >> $work/grammar-reference.tsv
grep -hv "^#" bench/cards.grammar bench/goforward.grammar | sed "s/^[a-z]* =//; s/\$[a-z]*//g" | tr -c "a-z'\n" ' ' | tr ' ' '\n' | grep -vxE 's|' |
  sort -u > $work/grammar-words
$bin/make-recogniser -o $work/grammar.task -w $work/grammar-words > /dev/null
printf '\n%s\n' "Under a grammar at run time, words wrong of $(cut -f2 $work/grammar-reference.tsv | wc -w):"
for recording in "${grammar_recordings[@]}"; do
  $bin/orrivox -ll -t $work/grammar.task -f grammar-stream bench/$(grammar_of $recording).grammar $recording
done | sed 's/^/0 0 /' > $work/heard
echo "  orrivox: $(python3 bench/word_errors.py $work/grammar-reference.tsv $work/heard | cut -d' ' -f1)"
printf '\\data\\\nngram 1=1\n\n\\1-grams:\n' > $work/grammar-words.arpa
sed 's/^/-1 /' $work/grammar-words >> $work/grammar-words.arpa
sphinx_dictionary $work/grammar-words.arpa
for recording in "${grammar_recordings[@]}"; do
  name=$(grammar_of $recording)
  [ $name = cards ] && grammar=$sphinx_data/cards/cards.gram || grammar=$sphinx_data/goforward.gram
  tail -c +$([[ $recording == *.wav ]] && echo 45 || echo 1) $recording > $work/recording.raw  # Without a header.
  pocketsphinx_continuous -infile $work/recording.raw -jsgf $grammar -dict $work/grammar-words.dict -logfn /dev/null
done > $work/heard
echo "  PocketSphinx: $(python3 bench/word_errors.py $work/grammar-reference.tsv $work/heard | cut -d' ' -f1)"

# Growth: more words, each beam.
beams=("2000 35" "5000 45" "20000 70")
sphinx_beams=(1e-40 1e-48 1e-60)
printf '\n%-34s %14s %7s %11s %8s %11s\n' "" "words wrong" "" "CPU time" "of audio" "peak memory"
for words in 691 7000 70000; do
  padded_model $words
  sphinx_dictionary $work/lm-$words.arpa
  $bin/make-recogniser -o $work/grow.task -l $work/lm-$words.arpa > /dev/null
  for i in 0 1 2; do
    read -r tokens beam <<< "${beams[$i]}"
    run_orrivox $work/grow.task "orrivox, $words words, beam $beam" -s abs-beam=$tokens -s rel-beam=$beam
    run_sphinx $work/lm-$words.arpa "PocketSphinx, $words words, ${sphinx_beams[$i]}" -beam "${sphinx_beams[$i]}"
  done
done
