#!/usr/bin/env bash
# Checks cropzone-ts on the systems other than Linux that a Linux machine can
# check, and that every build writes the same bytes:
#
#   1. the Windows build (preset windows): cross-compiled with MinGW-w64 into
#      a static .exe; its unit tests, command-line tests and the bundled
#      example run under Wine;
#   2. the clang + libc++ build (preset libcxx) on the plain POSIX calls that
#      macOS and the BSDs get: every test but those the ci workflow runs once
#      for all builds (slow, mf6, browser);
#   3. the Linux programs: those of the ci workflow (build/tests) where it
#      has run, else the example preset's build and its bundled example;
#   4. the outputs of the bundled example and of a generated scenario of
#      hard numbers (ties, subnormals, 17- and 800-digit cells) from the
#      three programs, compared byte for byte.
#
#   tools/check-other-platforms.sh
#
# Needs the Debian packages cmake, g++, clang, libc++-14-dev, libc++abi-14-dev,
# libfast-float-dev, googletest, g++-mingw-w64-x86-64-posix and wine64
# (see docs/platforms.md); it installs nothing. Scratch files go
# to a new directory under ${TMPDIR:-/tmp}, removed at the end. Exits
# non-zero when a build, a test or a comparison fails.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$source_dir"

step() { printf '\n==== %s\n' "$*"; }
die() { echo "check-other-platforms: $*" >&2; exit 1; }

step "Windows build (MinGW-w64), tests under Wine"
cmake --preset windows
cmake --build --preset windows
# Wine makes its prefix on first use and says so on standard error: let that
# happen here rather than inside a test that reads standard error.
build/windows/wine-run build/windows/cropzone-ts.exe > /dev/null 2>&1 || true
ctest --preset windows

step "clang + libc++ build on the plain POSIX path, every test"
cmake --workflow --preset libcxx

# The Linux programs of the ci workflow where it has run (tools/setup-and-test
# runs it first), so that no configuration is built twice: brought up to date
# (nothing to do right after the workflow), so that no earlier build of an
# edited tree is compared; else the example's.
if [ -x build/tests/cropzone-ts ]; then
  step "Linux build (the ci workflow's), brought up to date"
  cmake --build --preset tests --target cropzone-ts
  linux="$source_dir/build/tests/cropzone-ts"
else
  step "Linux build and the bundled example"
  cmake --workflow --preset example
  linux="$source_dir/build/example/cropzone-ts"
fi

step "The same bytes from the three builds"
libcxx="$source_dir/build/libcxx/cropzone-ts"
windows="$source_dir/build/windows/cropzone-ts.exe"
wine_run="$source_dir/build/windows/wine-run"
generate="$source_dir/build/libcxx/tests/cropzone-hard-scenario"
for f in "$linux" "$libcxx" "$windows" "$wine_run" "$generate"; do
  [ -x "$f" ] || die "missing $f"
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/cropzone-platforms-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/example-inputs"
cp examples/input-cropzones-* "$scratch/example-inputs/"
"$generate" "$scratch/hard-inputs" H

# Runs one build's program on one scenario in a fresh copy of its inputs.
run() {  # build-name scenario tag
  local dir="$scratch/$2-$1"
  cp -r "$scratch/$2-inputs" "$dir"
  case "$1" in
    linux) (cd "$dir" && "$linux" "$3") ;;
    libcxx) (cd "$dir" && "$libcxx" "$3") ;;
    windows) (cd "$dir" && "$wine_run" "$windows" "$3") ;;
  esac || die "the $1 program failed on the $2 scenario"
}

compared=0
for scenario in example:demo hard:H; do
  name="${scenario%%:*}"
  tag="${scenario##*:}"
  for build in linux windows libcxx; do run "$build" "$name" "$tag"; done
  outputs=("$scratch/$name-linux"/mf6-* "$scratch/$name-linux"/dummy-*)
  expected=$(ls tests/fixtures/example | wc -l)  # one expected file for each output
  [ "${#outputs[@]}" -eq "$expected" ] ||
    die "the $name scenario gave ${#outputs[@]} outputs, not $expected"
  for file in "${outputs[@]}"; do
    base="$(basename "$file")"
    for build in windows libcxx; do
      cmp "$file" "$scratch/$name-$build/$base" ||
        die "$base of the $name scenario differs between the linux and $build builds"
    done
    printf '%s  %s (%s bytes)\n' "$(sha256sum < "$file" | cut -c1-16)" "$base" \
      "$(wc -c < "$file")"
    compared=$((compared + 1))
  done
done

# A NaN in the hard scenario: every build refuses to write it, with the same
# one-line report, and writes nothing.
mkdir "$scratch/nan-inputs"
cp "$scratch/hard-inputs"/* "$scratch/nan-inputs/"
table="$scratch/nan-inputs/input-cropzones-et-irr-H.csv"
sed -i '3s/,[^,]*/,NaN/' "$table"
reports=()
for build in linux windows libcxx; do
  dir="$scratch/nan-$build"
  cp -r "$scratch/nan-inputs" "$dir"
  status=0
  case "$build" in
    linux) (cd "$dir" && "$linux" H) 2> "$dir.err" || status=$? ;;
    libcxx) (cd "$dir" && "$libcxx" H) 2> "$dir.err" || status=$? ;;
    windows) (cd "$dir" && "$wine_run" "$windows" H) 2> "$dir.err" || status=$? ;;
  esac
  [ "$status" -eq 1 ] || die "the $build program ended with status $status on a NaN, not 1"
  ls "$dir" | grep -q -E '^(mf6|dummy)-' && die "the $build program wrote outputs despite a NaN"
  reports+=("$(tr -d '\r' < "$dir.err")")
done
[ "${reports[0]}" = "${reports[1]}" ] && [ "${reports[0]}" = "${reports[2]}" ] ||
  die "the builds report the NaN differently: ${reports[*]}"
echo "check-other-platforms: all three refuse the NaN alike: ${reports[0]}"

echo "check-other-platforms: the linux, windows and libcxx builds wrote the same bytes in all" \
     "$compared files of the example and the hard scenario"
