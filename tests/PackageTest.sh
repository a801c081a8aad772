#!/usr/bin/env bash
# Builds the Debian packages from a built tree, checks that each holds
# exactly the files of its layout table, that its dependencies were computed
# from the shared libraries, what installing the main package pulls in with
# and without its recommendations, and that lintian finds no error and no
# binary without Debian's hardening.
#   PackageTest.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }

# Every file (not folder) of each package. LIB is the multi-arch library
# folder; the main package's documentation folder is DOC.
declare -A layout
layout[atari-st-translators]="
usr/bin/stconvert
LIB/atari-st-translators/stconvert
LIB/libbeplatform.so.1
LIB/libbeplatform.so.1.0.0
LIB/translators/Easel
LIB/translators/Gesso
LIB/translators/Prism
usr/share/doc/atari-st-translators/changelog.Debian.gz
usr/share/doc/atari-st-translators/copyright
usr/share/man/man1/stconvert.1.gz
usr/share/mime/packages/atari-st-pictures.xml
usr/share/thumbnailers/atari-st-pictures.thumbnailer"
layout[atari-st-translators-window]="
LIB/beplatform/libbeplatform_sdl.so
usr/share/doc/atari-st-translators-window/changelog.Debian.gz
usr/share/doc/atari-st-translators-window/copyright"
layout[atari-st-translators-gdk-pixbuf]="
LIB/atari-st-translators/libpixbufloader-atari-st-degas.so
LIB/atari-st-translators/libpixbufloader-atari-st-neochrome.so
LIB/atari-st-translators/libpixbufloader-atari-st-spectrum512.so
LIB/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-atari-st-degas.so
LIB/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-atari-st-neochrome.so
LIB/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-atari-st-spectrum512.so
usr/share/doc/atari-st-translators-gdk-pixbuf/changelog.Debian.gz
usr/share/doc/atari-st-translators-gdk-pixbuf/copyright
usr/share/lintian/overrides/atari-st-translators-gdk-pixbuf"
# Dependencies a package must have, among those computed.
declare -A needs
needs[atari-st-translators]="libc6 libstdc++6 zlib1g libdeflate0"
needs[atari-st-translators-window]="atari-st-translators libsdl2-2.0-0 libsdl2-ttf-2.0-0 libfontconfig1 fonts-dejavu-core"
needs[atari-st-translators-gdk-pixbuf]="atari-st-translators libgdk-pixbuf-2.0-0 libglib2.0-0"
# The Qt image format plugins, each in its Qt's plugin folder.
for qt in 6 5; do
  layout[atari-st-translators-qt$qt]="
LIB/qt$qt/plugins/imageformats/libqatarist.so
usr/share/doc/atari-st-translators-qt$qt/changelog.Debian.gz
usr/share/doc/atari-st-translators-qt$qt/copyright"
done
needs[atari-st-translators-qt6]="atari-st-translators libqt6core6 libqt6gui6 libstdc++6"
needs[atari-st-translators-qt5]="atari-st-translators libqt5core5a libqt5gui5 libstdc++6"
# The GIMP plug-in, in GIMP's plug-in folder (not a multi-arch one), and the
# ImageMagick coder with a libtool file for each of its magicks.
layout[atari-st-translators-gimp]="
usr/lib/gimp/2.0/plug-ins/file-atari-st/file-atari-st
usr/share/doc/atari-st-translators-gimp/changelog.Debian.gz
usr/share/doc/atari-st-translators-gimp/copyright"
needs[atari-st-translators-gimp]="atari-st-translators gimp libgimp2.0 libgegl-0.4-0 libglib2.0-0"
layout[atari-st-translators-imagemagick]="
$(for f in atari-st.so neo.la pc1.la pc2.la pc3.la pi1.la pi2.la pi3.la spc.la spu.la; do
  echo "LIB/ImageMagick-6.9.11/modules-Q16/coders/$f"; done)
usr/share/doc/atari-st-translators-imagemagick/changelog.Debian.gz
usr/share/doc/atari-st-translators-imagemagick/copyright"
needs[atari-st-translators-imagemagick]="atari-st-translators libmagickcore-6.q16-6"

built=$(cd "$work" && ls ./*.deb | sed 's|^\./||' | sort)
for package in "${!layout[@]}"; do
  deb=$(grep "^${package}_${version}-[0-9]*_" <<<"$built" || true)
  if [ -z "$deb" ]; then
    fail "$package: not built (built: $(echo $built))"
    continue
  fi
  expected=$(sed "s|^LIB/|usr/lib/$arch/|" <<<"${layout[$package]}" | sed '/^$/d' | sort)
  actual=$(dpkg-deb --contents "$work/$deb" | awk '$1 !~ /^d/ { print $6 }' \
    | sed 's|^\./||' | sort)
  if [ "$expected" != "$actual" ]; then
    fail "$package: contents differ from the layout"
    diff <(echo "$expected") <(echo "$actual") >&2 || true
  fi
  depends=$(dpkg-deb --field "$work/$deb" Depends)
  names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
  for need in ${needs[$package]}; do
    grep -qxF "$need" <<<"$names" || fail "$package: no dependency on $need: $depends"
  done
  [ "$(dpkg-deb --field "$work/$deb" Section)" = graphics ] || fail "$package: section"
  [ -n "$(dpkg-deb --field "$work/$deb" Maintainer)" ] || fail "$package: no maintainer"
done
for deb in $built; do
  package=${deb%%_*}
  [ -n "${layout[$package]+set}" ] || fail "$deb: a package that the layout does not know"
done

# The MIME types of the installed main package, as GIO and xdg-mime answer
# (xdg-mime asks GIO on GNOME): a picture of each kind by its name and by its
# content alone, and a PKCS#7 certificate named .spc, which stays the
# system's type.
main=$(grep "^atari-st-translators_" <<<"$built" || true)
if [ -n "$main" ]; then
  root=$work/root
  dpkg-deb -x "$work/$main" "$root"
  update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
  ours() { XDG_DATA_HOME=$work/no-data XDG_DATA_DIRS=$root/usr/share:/usr/share "$@"; }
  answers() {
    local gio xdg
    gio=$(ours gio info "$1" | sed -n 's/^  standard::content-type: //p')
    xdg=$(ours env XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1")
    [ "$gio" = "$2" ] && [ "$xdg" = "$2" ] || fail "MIME type of ${1##*/}: $gio, $xdg, not $2"
  }
  declare -A mime=([spu]=image/x-spectrum512 [spc]=image/x-spectrum512 [pi1]=image/x-degas
    [pi2]=image/x-degas [pi3]=image/x-degas [pc1]=image/x-degas [pc2]=image/x-degas
    [pc3]=image/x-degas [neo]=image/x-neochrome)
  mkdir -p "$work/pictures"
  for kind in "${!mime[@]}"; do
    "$build/mkstpicture" "$kind" "$work/pictures/card.$kind"
    cp "$work/pictures/card.$kind" "$work/pictures/nameless-$kind"
    answers "$work/pictures/card.$kind" "${mime[$kind]}"
    answers "$work/pictures/nameless-$kind" "${mime[$kind]}"
  done
  # The start of a DER signed-data structure, the OID 1.2.840.113549.1.7.2.
  { printf '\x30\x82\x03\x28\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0'
    head -c 796 /dev/zero; } >"$work/pictures/cert.spc"
  system=$(XDG_DATA_DIRS=/usr/share gio info "$work/pictures/cert.spc" \
    | sed -n 's/^  standard::content-type: //p')
  [ "$system" != image/x-spectrum512 ] || fail "the system calls a certificate a picture"
  answers "$work/pictures/cert.spc" "$system"
fi

# What installing the main package pulls in, counted against an empty
# system (an empty dpkg status) from the archive apt knows, with this
# build's packages beside it: a machine that only converts pictures gets no
# window system, sound or font library; with its recommendations it gets
# the add-ons' window.
pulled() {
  local sources=()
  for deb in "$work"/*.deb; do sources+=(--with-source "$deb"); done
  apt-get install --simulate --quiet -o Dir::State::status=/dev/null \
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=1 \
    "${sources[@]}" "$@" atari-st-translators >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; echo "FAIL: apt cannot install the package;" \
      "does it know the archive (apt-get update)?" >&2; exit 1; }
  awk '$1 == "Inst" && $2 != "atari-st-translators" { print $2 }' "$work/apt.log"
}
bare=$(pulled --no-install-recommends)
recommended=$(pulled --install-recommends)
for library in libsdl2 libx11 libwayland libpulse libasound libfontconfig libfreetype; do
  if grep "^$library" <<<"$bare" >&2; then
    fail "without recommendations the package pulls in $library"
  fi
done
grep -qx atari-st-translators-window <<<"$recommended" \
  || fail "with recommendations the package does not pull in the window package"
grep -q "^libsdl2" <<<"$recommended" \
  || fail "with recommendations the package pulls in no SDL"
echo "atari-st-translators pulls in $(wc -l <<<"$bare") packages:" $bare
echo "with recommendations: $(wc -l <<<"$recommended")"

# Debian's own package named translate (a text translation program) has to
# install beside ours: dpkg refuses a package whose files another package
# already holds, folders aside. Downloaded from the archive apt knows.
if (cd "$work" && apt-get download --quiet translate >"$work/download.log" 2>&1); then
  files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }
  files "$work"/translate_*.deb >"$work/translate.files"
  for deb in "$work"/atari-st-translators*.deb; do
    shared=$(files "$deb" | comm -12 - "$work/translate.files")
    [ -z "$shared" ] || fail "$(basename "$deb") holds files of Debian's translate: $shared"
  done
  rm -f "$work"/translate_*.deb
else
  cat "$work/download.log" >&2
  fail "cannot download Debian's translate package (apt-get update?)"
fi

# lintian: warnings are explained where they are kept; an error fails, and
# so does a binary built without Debian's hardening (an informational tag,
# shown with --display-info).
if ! lintian --display-info --tag-display-limit 0 "$work"/*.deb >"$work/lintian.log" 2>&1; then
  :
fi
if grep -E '^E: ' "$work/lintian.log" >&2; then
  fail "lintian reports errors"
fi
if grep -E '^[EWI]: [^ ]+ hardening-' "$work/lintian.log" >&2; then
  fail "lintian finds binaries without hardening"
fi
grep -E '^W: ' "$work/lintian.log" || true

[ "$failures" -eq 0 ] || exit 1
echo "packages: $(echo $built)"
