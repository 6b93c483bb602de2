#!/usr/bin/env bash
# Installs the Debian packages that are missing for a kind of work.
#
#   scripts/setup.sh         building, testing and the demo
#   scripts/setup.sh bench   the tools and recordings that only benchmarks use
#   scripts/setup.sh train   the further voices that the full example net learns from
#   scripts/setup.sh fuzz    the compiler that has libFuzzer
#   scripts/setup.sh format  the formatter
#   scripts/setup.sh lint    the static analyser
set -euo pipefail

case "${1:-build}" in
  build)
    packages=(
      g++ make cmake ninja-build ccache pkg-config clang-format
      libasound2-dev python3-onnx debian-archive-keyring
      libgtest-dev libgmock-dev libbenchmark-dev
      sox graphviz pocketsphinx-testdata libfst-tools sphinxbase-utils
      flite flite1-dev wamerican locales irstlm xz-utils libfasttext-dev fasttext
    )
    command -v npm >/dev/null || packages+=(npm) ;;
  bench)
    packages=(
      sphinxbase-utils pocketsphinx pocketsphinx-en-us
      ffmpeg time asterisk-core-sounds-en asterisk-core-sounds-en-g722 libfst-dev sox pocketsphinx-testdata
    )
    command -v npm >/dev/null || packages+=(npm) ;;
  train)
    packages=(
      festival festvox-kdlpc16k festvox-us-slt-hts espeak-ng ffmpeg
      asterisk-core-sounds-fr asterisk-core-sounds-fr-g722
      asterisk-core-sounds-it asterisk-core-sounds-it-g722 asterisk-core-sounds-ru asterisk-core-sounds-ru-g722
    ) ;;
  fuzz) packages=(clang-16 libclang-rt-16-dev llvm-16) ;;
  format) packages=(clang-format) ;;
  lint) packages=(clang-tidy-16) ;;
  *) echo "usage: $0 [build|bench|train|fuzz|format|lint]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-build}" = build ]; then "$(dirname "$0")/fetch-onnxruntime.sh"; fi
