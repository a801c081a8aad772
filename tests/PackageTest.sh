#!/usr/bin/env bash
# Builds the Debian packages from a built tree, checks that each holds
# exactly the files of its layout table, that its dependencies were computed
# from the shared libraries, and that lintian finds no error.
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
LIB/libbeplatform.so.1
LIB/libbeplatform.so.1.0.0
LIB/beplatform/libbeplatform_sdl.so
LIB/translators/Easel
LIB/translators/Gesso
LIB/translators/Prism
usr/share/doc/atari-st-translators/changelog.Debian.gz
usr/share/doc/atari-st-translators/copyright
usr/share/man/man1/stconvert.1.gz
usr/share/mime/packages/atari-st-pictures.xml
usr/share/thumbnailers/atari-st-pictures.thumbnailer"
layout[atari-st-translators-gdk-pixbuf]="
LIB/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-atari-st-degas.so
LIB/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-atari-st-neochrome.so
LIB/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-atari-st-spectrum512.so
usr/share/doc/atari-st-translators-gdk-pixbuf/changelog.Debian.gz
usr/share/doc/atari-st-translators-gdk-pixbuf/copyright"
# Dependencies a package must have, among those computed.
declare -A needs
needs[atari-st-translators]="libc6 libstdc++6 zlib1g libdeflate0"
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

# lintian: warnings are explained where they are kept; an error fails.
if ! lintian --no-tag-display-limit "$work"/*.deb >"$work/lintian.log" 2>&1; then
  :
fi
if grep -E '^E: ' "$work/lintian.log" >&2; then
  fail "lintian reports errors"
fi
grep -E '^W: ' "$work/lintian.log" || true

[ "$failures" -eq 0 ] || exit 1
echo "packages: $(echo $built)"
