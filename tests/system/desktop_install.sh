#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, as a package build does, and checks
# the tree: the two programs, the menu entry and metainfo (validated by the
# desktop's own tools), the icons in every hicolor size, the manual page and the
# README the options screen links (under share/doc/tarnwell); and
# that the one version number shows everywhere.
set -euo pipefail

build="${TARNWELL_BUILD_DIR:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

id="com.orlent.Tarnwell"
sizes=(16 22 24 32 48 64 128 256 512)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in the build's cache"

DESTDIR="$work/root" cmake --install "$build" --prefix /opt/tarnwell >"$work/install.txt"
prefix="$work/root/opt/tarnwell"

expected=(
    "bin/Tarnwell"
    "bin/tarnwell-master"
    "share/applications/$id.desktop"
    "share/icons/hicolor/scalable/apps/$id.svg"
    "share/man/man1/tarnwell-master.1.gz"
    "share/metainfo/$id.metainfo.xml"
    "share/doc/tarnwell/README.md"
    "share/doc/tarnwell/docs/screenshot.png"
    "share/doc/tarnwell/docs/tonal-balance.png"
)
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
    fail "the installed tree differs from the expected one (< expected, > installed)"
[ -z "$(find "$work/root" -mindepth 1 -maxdepth 1 ! -name opt)" ] || fail "files installed outside the prefix"
[ -x "$prefix/bin/Tarnwell" ] && [ -x "$prefix/bin/tarnwell-master" ] || fail "the programs are not executable"

# The menu entry and the metainfo pass the desktop's validators and name each other.
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate failed"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate failed"
grep -qx "Categories=Audio;AudioVideo;" "$desktop" || fail "categories are not Audio and AudioVideo"
grep -qx "Exec=Tarnwell %F" "$desktop" || fail "the entry does not pass files to Tarnwell"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo names another desktop file"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo does not carry version $version"
mime="$(sed -n 's/^MimeType=//p' "$desktop")"
for type in audio/x-wav audio/x-aiff audio/mpeg audio/flac audio/ogg audio/mp4 audio/x-opus+ogg; do
    [[ ";$mime" == *";$type;"* ]] || fail "MimeType lacks $type: $mime"
    grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo lacks $type"
done

# The icons: the logo's SVG, and PNGs of the right size that show something.
python3 - "$prefix/share/icons/hicolor/scalable/apps/$id.svg" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
assert len(root) >= 4, "the logo has lost its shapes"
PY
for size in "${sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
    coverage="$(convert "$png" -alpha extract -format '%[fx:mean]' info:)"
    python3 -c "import sys; sys.exit(0 if 0.1 < $coverage < 0.9 else 1)" ||
        fail "$png covers $coverage of its area, not a logo"
done

# The manual page renders, and documents the options and the version.
# (Whitespace squeezed: man justifies and wraps the text.)
page="$(MANWIDTH=80 man -l "$prefix/share/man/man1/tarnwell-master.1.gz" 2>&1 | tr -s ' \n' '  ')"
for text in "tarnwell-master - master audio files" "SYNOPSIS" "--preset" "--version" "Exit status: 0 on success"; do
    grep -qF -- "$text" <<<"$page" || fail "the manual page lacks '$text': $page"
done
grep -qF "tarnwell-master $version" <<<"$page" || fail "the manual page lacks version $version"

# One version number: the programs print the project's.
[ "$("$prefix/bin/tarnwell-master" --version)" = "tarnwell-master $version" ] || fail "tarnwell-master --version"
[ "$(HOME="$work" "$prefix/bin/Tarnwell" --version)" = "Tarnwell $version" ] || fail "Tarnwell --version"
echo "installed tree, desktop entry, metainfo, ${#sizes[@]} PNG icons + SVG and manual page as expected (version $version)"
