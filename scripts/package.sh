#!/usr/bin/env bash
# Builds the Debian package kelvo_<version>_<arch>.deb: the standalone app,
# kelvo-render, the LV2 and VST3 bundles, the desktop entry, the icon, the
# AppStream metainfo, the man pages and the copyright file, under /usr.
#
#   scripts/package.sh                   builds a Release tree of its own
#                                        (build-deb, which copies nothing into
#                                        the home folder) and packages it
#   scripts/package.sh --from-build DIR  packages an already built Release
#                                        tree as it is (the tests use theirs)
#   KELVO_PACKAGE_DIR  where the package is written (default out)
#
# The version is the CMake project's, as kelvo-render --version prints it;
# a tree with uncommitted changes is packaged anyway, as <version>+dirty.
# Prints the package's path last.
set -euo pipefail
umask 022

from_build=""
case "${1:-}" in
    "") ;;
    --from-build) from_build=$(cd "${2:?"package: --from-build needs a build folder"}" && pwd) ;;
    *)
        echo "usage: scripts/package.sh [--from-build DIR]" >&2
        exit 2
        ;;
esac
out=${KELVO_PACKAGE_DIR:-$(dirname "$0")/../out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."

maintainer="The Kelvo developers <packages@kelvo-synth.org>"
homepage="https://kelvo-synth.org"
metainfo_id="org.kelvo_synth.kelvo"

# Only the package's path goes to standard output; what the setup and the
# build print goes to standard error.
scripts/setup.sh >&2

if [ -n "$from_build" ]; then
    build=$from_build
else
    build="build-deb"
    KELVO_BUILD_DIR=$build \
    KELVO_CMAKE_ARGS="-DKELVO_COPY_PLUGINS=OFF -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCHMARKS=OFF" \
        scripts/build.sh Kelvo_Standalone Kelvo_VST3 Kelvo_LV2 kelvo-render >&2
fi

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ -f "$build/CMakeCache.txt" ] || { echo "package: $build is not a CMake build folder" >&2; exit 2; }
if [ "$(cache_value CMAKE_BUILD_TYPE)" != Release ] || [ -n "$(cache_value KELVO_SANITIZER)" ]; then
    echo "package: $build is not a plain Release build; packages are made from one" >&2
    exit 2
fi

artefacts=$build/Kelvo_artefacts/Release
app=$artefacts/Standalone/Kelvo
render=$build/tools/kelvo-render
for built in "$app" "$render" "$artefacts/LV2/Kelvo.lv2/manifest.ttl" "$artefacts/VST3/Kelvo.vst3"; do
    [ -e "$built" ] || { echo "package: $built is missing; build the tree first" >&2; exit 2; }
done

# One version for the programs, the plug-ins and the package: CMake's.
version=$("$render" --version | awk '{ print $2 }')
[[ $version =~ ^[0-9][0-9A-Za-z.+~]*$ ]] || { echo "package: kelvo-render --version gave no version" >&2; exit 1; }
commit="" epoch=""
if git rev-parse --verify --quiet HEAD >/dev/null 2>&1; then
    commit=$(git rev-parse --short HEAD)
    epoch=$(git log -1 --format=%ct)
    if [ -n "$(git status --porcelain)" ]; then
        echo "package: the tree has uncommitted changes; packaging it anyway as $version+dirty" >&2
        version+="+dirty"
    fi
fi
# Timestamps (files, man pages, changelog) come from the commit, so the same
# commit gives the same package.
export SOURCE_DATE_EPOCH=${epoch:-$(date +%s)}
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
doc=$root/usr/share/doc/kelvo
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/lv2" "$root/usr/lib/vst3" "$root/usr/share/applications" \
    "$root/usr/share/icons/hicolor/scalable/apps" "$root/usr/share/icons/hicolor/256x256/apps" \
    "$root/usr/share/metainfo" "$root/usr/share/man/man1" "$doc"

# Programs and bundles, stripped as Debian's own packaging tools strip them.
install -m 755 "$app" "$root/usr/bin/kelvo"
install -m 755 "$render" "$root/usr/bin/kelvo-render"
cp -R "$artefacts/LV2/Kelvo.lv2" "$root/usr/lib/lv2/"
cp -R "$artefacts/VST3/Kelvo.vst3" "$root/usr/lib/vst3/"
find "$root/usr/lib" -type d -exec chmod 755 {} +
find "$root/usr/lib" -type f -exec chmod 644 {} +
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/kelvo" "$root/usr/bin/kelvo-render"
find "$root/usr/lib" -name '*.so' -exec strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +

# Desktop entry, icon and AppStream metainfo; the release entry is added
# here so that the version stays in one place.
awk 'i = index($0, "@EXEC@") { $0 = substr($0, 1, i - 1) "kelvo" substr($0, i + 6) } 1' \
    resources/kelvo.desktop.in > "$root/usr/share/applications/kelvo.desktop"
install -m 644 resources/kelvo.svg "$root/usr/share/icons/hicolor/scalable/apps/kelvo.svg"
rsvg-convert --width 256 --height 256 resources/kelvo.svg -o "$root/usr/share/icons/hicolor/256x256/apps/kelvo.png"
release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
awk -v release="  <releases>\n    <release version=\"${version%+dirty}\" date=\"$release_date\"/>\n  </releases>" \
    '/^<\/component>/ { print release } 1' "resources/$metainfo_id.metainfo.xml" > "$root/usr/share/metainfo/$metainfo_id.metainfo.xml"

# Man pages from the programs' own --help and --version, so they cannot
# drift from what the programs accept. Both answer without a display.
help2man --no-info --section=1 --name="eight-voice semi-modular subtractive synthesizer" \
    "$root/usr/bin/kelvo" | gzip -9n > "$root/usr/share/man/man1/kelvo.1.gz"
help2man --no-info --section=1 --name="render MIDI files through the Kelvo synthesizer to WAV files" \
    "$root/usr/bin/kelvo-render" | gzip -9n > "$root/usr/share/man/man1/kelvo-render.1.gz"

install -m 644 packaging/copyright "$doc/copyright"
note="Kelvo ${version%+dirty}"
[ -n "$commit" ] && note+=", built from commit $commit"
[[ $version == *+dirty ]] && note+=" with uncommitted changes"
{
    echo "kelvo ($version) unstable; urgency=medium"
    echo
    echo "  * $note."
    echo
    echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n > "$doc/changelog.gz"

# Shared libraries the programs and plug-ins link, computed by dpkg-shlibdeps
# (it wants a debian/control beside it). The X11 libraries are opened by the
# framework at run time with dlopen, where dpkg-shlibdeps cannot see them;
# JACK is optional (the standalone falls back to ALSA).
mkdir -p "$work/shlibs/debian"
printf 'Source: kelvo\n\nPackage: kelvo\nArchitecture: any\n' > "$work/shlibs/debian/control"
objects=("$root/usr/bin/kelvo" "$root/usr/bin/kelvo-render")
mapfile -t -O 2 objects < <(find "$root/usr/lib" -name '*.so')
shlibs=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${objects[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
built_using=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' juce-modules-source)

cat > "$root/DEBIAN/control" <<CONTROL
Package: kelvo
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $shlibs, libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1
Recommends: libjack-jackd2-0 | libjack-0.125, fonts-dejavu-core
Built-Using: $built_using
Section: sound
Priority: optional
Homepage: $homepage
Description: eight-voice semi-modular subtractive synthesizer
 Kelvo is an eight-voice, semi-modular subtractive synthesizer with two
 oscillators, noise and ring modulation, drive, a four-mode filter, two
 envelopes, two tempo-synced LFOs, sample-and-hold, eight patch cables, a
 tape echo, a reverb and 24 factory presets.
 .
 This package holds the standalone application (kelvo, for JACK or ALSA),
 the LV2 and VST3 instrument plug-ins, and kelvo-render, which renders MIDI
 files to WAV files from the command line.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

package=$out/kelvo_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "package: install it with: sudo apt install $package" >&2
echo "$package"
