#!/usr/bin/env bash
# Puts ONNX Runtime into third_party/, unless it is there or installed. Debian 12 has no package of it, so the library
# comes out of an npm package and the headers out of Debian 13's. Both are only unpacked: no script of theirs runs, and
# the system's apt set-up is not touched.
set -euo pipefail

version=1.21.0
archive_sha256=c711a4048a8b460a70de25a5008b1628e3773878ef9deec1dd4a4ccab46de01a
destination=$(cd "$(dirname "$0")/.." && pwd)/third_party/onnxruntime

for prefix in "$destination" /usr/local /usr; do
  [ ! -e "$prefix/include/onnxruntime/onnxruntime_c_api.h" ] || exit 0
done
case $(uname -m) in
  x86_64) processor=x64 ;;
  aarch64) processor=arm64 ;;
  *) echo "There is no ONNX Runtime for this processor; building without it."; exit 0 ;;
esac

echo "Unpacking ONNX Runtime $version into $destination"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p unpacked/lib lists/partial cache

archive=$(npm pack --silent --ignore-scripts "onnxruntime-node@$version")
echo "$archive_sha256  $archive" | sha256sum --check --quiet
tar -xzOf "$archive" "package/bin/napi-v3/linux/$processor/libonnxruntime.so.1" >unpacked/lib/libonnxruntime.so.1

mirror=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' |
  awk '$2 == "bookworm" && !found++ { print $1 }')
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" >sources.list
private=(-qq -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=- -o Dir::State::Lists="$work/lists"
  -o Dir::Cache="$work/cache" -o APT::Sandbox::User="$(id -un)")
apt-get "${private[@]}" update
apt-get "${private[@]}" download libonnxruntime-dev
dpkg-deb -x libonnxruntime-dev_*.deb headers
mv headers/usr/include unpacked/

mkdir -p "$(dirname "$destination")"
rm -rf "$destination"
mv unpacked "$destination"
