#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, as scripts/package
# does, and checks it: its name tarnwell_<version>_<arch>.deb, its dependencies
# (the libraries the binaries link, and the X11 libraries JUCE opens at run
# time), and its content, exactly the installed tree below /usr, with programs
# that run and print the version.
set -euo pipefail

build="${TARNWELL_BUILD_DIR:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
(cd "$build" && cpack --config CPackConfig.cmake -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/tarnwell_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$work")"

[ "$(dpkg-deb -f "$deb" Package)" = "tarnwell" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2 libasound2 libfreetype6 libebur128-1 libfftw3-double3 libnlopt0 libc6 fontconfig-config fonts-dejavu-core; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends lacks $library: $depends"
done
# No maintainer scripts and no configuration files: removing the package removes
# exactly its files and never touches what users keep in their home folders.
[ -z "$(dpkg-deb -I "$deb" | grep -E '^ +[0-9]+ bytes, +[0-9]+ lines +(pre|post)(inst|rm)|conffiles' || true)" ] ||
    fail "unexpected maintainer scripts or conffiles"

dpkg-deb -x "$deb" "$work/root"
id="com.orlent.Tarnwell"
expected=(usr/bin/Tarnwell usr/bin/tarnwell-master "usr/share/applications/$id.desktop"
    "usr/share/icons/hicolor/scalable/apps/$id.svg" usr/share/man/man1/tarnwell-master.1.gz
    "usr/share/metainfo/$id.metainfo.xml" usr/share/doc/tarnwell/README.md
    usr/share/doc/tarnwell/docs/screenshot.png usr/share/doc/tarnwell/docs/tonal-balance.png)
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$work/root" && find . -type f | sed 's|^\./||' | sort) ||
    fail "the package's files differ from the expected ones (< expected, > packaged)"

[ "$("$work/root/usr/bin/tarnwell-master" --version)" = "tarnwell-master $version" ] || fail "packaged tarnwell-master"
[ "$(HOME="$work" "$work/root/usr/bin/Tarnwell" --version)" = "Tarnwell $version" ] || fail "packaged Tarnwell"
echo "$(basename "$deb"): Depends $depends"
