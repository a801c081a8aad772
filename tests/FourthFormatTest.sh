#!/usr/bin/env bash
# A fourth format is its folder under formats/ and one line of the build.
# A tree of the test's own is configured with the test-only format listed
# (formats/toy, -DTRANSLATOR_TEST_FORMAT=ON), and what lists the formats is
# made: each must know the toy format from its record alone. The tree the
# test runs in, which is what ships, must know nothing of it.
#   FourthFormatTest.sh SOURCE_DIR BUILD_DIR GENERATOR C_COMPILER CXX_COMPILER
#     [GDK_PIXBUF_QUERY_LOADERS]
set -euo pipefail
source=$1
shipped=$2
generator=$3
tree=$shipped/tests/fourth-format
query=${6:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/fourth-format.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The shipped tree's generator and compilers, no tests, no optimisation: what
# is looked at is what the build makes of the records. The tree is kept, so
# that the next run builds only what changed.
targets=(translate Crayon)
[ -z "$query" ] || targets+=(pixbufloader-atari-st-toy)
cmake -S "$source" -B "$tree" -G "$generator" -DCMAKE_C_COMPILER="$4" \
  -DCMAKE_CXX_COMPILER="$5" -DCMAKE_BUILD_TYPE=Debug -DTRANSLATOR_TEST_FORMAT=ON \
  -DTRANSLATOR_BUILD_TESTS=OFF -DTRANSLATOR_BUILD_BENCHMARKS=OFF >"$work/build.log" 2>&1 \
  && cmake --build "$tree" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" \
    >>"$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; exit 1; }

# A toy picture, 16 × 8: colour 1 red, the leftmost pixel of every line in
# it, the others black; and, in a folder, its first half.
printf 'TOY!\x07\x00' >"$work/picture.toy"
for line in 1 2 3 4 5 6 7 8; do printf '\x80\x00' >>"$work/picture.toy"; done
mkdir "$work/folder"
head -c 11 "$work/picture.toy" >"$work/folder/half.toy"
{ printf 'P6\n16 8\n255\n'
  for line in 1 2 3 4 5 6 7 8; do printf '\xfc\x00\x00'; head -c 45 /dev/zero; done
} >"$work/expected.ppm"

# What a tree says of the toy format: its program's list of add-ons and
# usage text, what it makes of a picture, whether it takes a file of a
# folder for a picture by its extension (the roster's table), and the files
# made of the records, the manual among them.
says() {
  local at=$1 program
  program=(env -u TRANSLATORS "$at/stconvert")
  "${program[@]}" --list 2>&1 || true
  "${program[@]}" --help 2>&1 || true
  "${program[@]}" --identify "$work/picture.toy" "$work/folder" 2>&1 || true
  "${program[@]}" --to ppm "$work/picture.toy" "$work/$(basename "$at").ppm" 2>&1 || true
  cat "$at/share/mime/packages/atari-st-pictures.xml" "$at/generated/atari-st-pictures.json" \
    "$at/generated/atari-st-pictures.thumbnailer.in" "$at/CPackConfig.cmake" \
    "$at/tools/translate/stconvert.1"
}
listed=$(says "$tree")
shipped_says=$(says "$shipped")
gdk=""
if [ -n "$query" ]; then
  gdk=$("$query" "$tree"/lib/gdk-pixbuf-2.0/*/loaders/libpixbufloader-atari-st-toy.so 2>&1)
fi

# What the tree with the fourth format must say, as fixed strings.
knows=(
  "stconvert --list, the add-on|Crayon: Toy Images"
  "stconvert --list, its format|reads  '-toy' image/x-toy \"Toy\""
  "stconvert --identify|picture.toy: Toy, image/x-toy, Toy Images (Crayon)"
  "stconvert --help, its format|NEOchrome, Toy)"
  "stconvert --help, its add-on|crayon) without"
  "the manual, its add-on|The add-ons: Prism, Easel, Gesso and Crayon."
  "the manual, its kind of file|\\fI.toy\\fR: Toy picture"
  "the manual, its MIME type|image/x\\-neochrome and image/x\\-toy"
  "the roster's table, the extension of a file in a folder|half.toy: not a picture any add-on reads"
  "the MIME types, its type|<mime-type type=\"image/x-toy\">"
  "the MIME types, its glob|<glob pattern=\"*.toy\"/>"
  "the MIME types, its mark|<match type=\"string\" value=\"\\x54\\x4F\\x59\\x21\" offset=\"0\"/>"
  "the Qt plugin's metadata, its extension|\"Keys\": [ \"spu\", \"spc\", \"pi1\", \"pi2\", \"pi3\", \"pc1\", \"pc2\", \"pc3\", \"neo\", \"toy\" ]"
  "the Qt plugin's metadata, its MIME type|\"image/x-neochrome\", \"image/x-toy\" ]"
  "the thumbnailer entry|image/x-neochrome;image/x-toy;"
  "the package's summary|read Atari ST pictures: Spectrum 512, Degas, NEOchrome and Toy"
  "the package's description, its extension|(.toy)"
)
for row in "${knows[@]}"; do
  what=${row%%|*}
  grep -qF -- "${row#*|}" <<<"$listed" || fail "with the fourth format, $what: no '${row#*|}'"
  ! grep -qF -- "${row#*|}" <<<"$shipped_says" || fail "the shipped tree, $what: '${row#*|}'"
done
cmp -s "$work/expected.ppm" "$work/fourth-format.ppm" || fail "the toy picture's pixels"
[ ! -e "$work/$(basename "$shipped").ppm" ] || fail "the shipped tree converted a toy picture"
grep -qF "picture.toy: not a picture any add-on reads" <<<"$shipped_says" \
  || fail "the shipped tree read a toy picture"

# gdk-pixbuf's registration of the toy's module, as gdk-pixbuf-query-loaders
# writes it into the loaders cache: its MIME type, extension and mark.
if [ -n "$query" ]; then
  for line in '"image/x-toy" ""' '"toy" ""' '"TOY!" "    " 80'; do
    grep -qxF -- "$line" <<<"$gdk" || fail "gdk-pixbuf's registration: no line '$line' in:
$gdk"
  done
  ! ls "$shipped"/lib/gdk-pixbuf-2.0/*/loaders/*toy* >/dev/null 2>&1 \
    || fail "the shipped tree has a gdk-pixbuf module of the toy format"
fi

# ImageMagick's magicks, a libtool file each, where the build makes its coder.
if compgen -G "$shipped/lib/ImageMagick-*/modules-*/coders/neo.la" >/dev/null; then
  compgen -G "$tree/lib/ImageMagick-*/modules-*/coders/toy.la" >/dev/null \
    || fail "ImageMagick's magicks: no toy.la"
  ! compgen -G "$shipped/lib/ImageMagick-*/modules-*/coders/toy.la" >/dev/null \
    || fail "the shipped tree has ImageMagick's magick TOY"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the fourth format is known wherever the formats are listed, and only in its own tree"
