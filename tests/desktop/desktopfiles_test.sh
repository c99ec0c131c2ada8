#!/usr/bin/env bash
# What the desktop reads of the program: the desktop entry is valid, names the icon and still
# declares the URL scheme; the store metadata is valid, launches that entry and its newest release
# is the program's version (the change log refuses any other); the icon is rendered at every size
# of the hicolor theme the build installs.
# Usage: desktopfiles_test.sh <source folder> <build folder> <program version>
set -euo pipefail
src=$1
build=$2
version=$3
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

entry=$src/desktop/kelvaro.desktop
said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses $entry"
[ -z "$said" ] || fail "desktop-file-validate: $said"
grep -qx 'Icon=kelvaro' "$entry" || fail "$entry has no Icon=kelvaro"
grep -qx 'Exec=kelvaro %u' "$entry" || fail "$entry does not hand a URL to the program (Exec=kelvaro %u)"
grep -qE '^MimeType=(.*;)?x-scheme-handler/halvex\.kelvaro;' "$entry" ||
  fail "$entry does not declare the scheme halvex.kelvaro"

metainfo=$src/desktop/com.halvexsoftware.kelvaro.metainfo.xml
said=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "appstreamcli validate: $said"
grep -q '<launchable type="desktop-id">kelvaro.desktop</launchable>' "$metainfo" ||
  fail "$metainfo does not launch kelvaro.desktop"

# The change log is made of the release notes only when the newest release is this version.
work=$(mktemp -d "${TMPDIR:-/tmp}/desktopfiles.XXXXXXXX")
trap 'rm -rf "$work"' EXIT
maintainer="Halvex Software <kelvaro@halvexsoftware.com>"
if python3 "$src/desktop/changelog.py" "$metainfo" "$version" "$maintainer" "$work/changelog"; then
  logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "dpkg-parsechangelog cannot read the change log"
  [ "$logged" = "$version" ] || fail "the change log's newest entry is $logged, not $version"
else
  fail "the newest release of $metainfo is not the program's version $version"
fi
if python3 "$src/desktop/changelog.py" "$metainfo" "$version.1" "$maintainer" "$work/other" 2>/dev/null ||
  [ -e "$work/other" ]; then
  fail "the change log was made for version $version.1, which the metadata has no notes for"
fi

# Each PNG is square at its folder's size (the bytes 16-23 of a PNG are its width and height).
sizes=0
for png in "$build"/desktop/icons/*/kelvaro.png; do
  [ -f "$png" ] || continue
  size=${png%/kelvaro.png}
  size=${size##*/}
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [ "${width}x${height}" = "$size" ] || fail "$png is ${width}x${height}"
  sizes=$((sizes + 1))
done
[ "$sizes" -gt 0 ] || fail "no rendered icons in $build/desktop/icons"
for wanted in 16x16 32x32 48x48 256x256; do
  [ -f "$build/desktop/icons/$wanted/kelvaro.png" ] || fail "no $wanted icon"
done

[ "$failed" -eq 0 ] && echo "desktop files: entry, metadata of $version, change log and $sizes icon sizes"
exit "$failed"
