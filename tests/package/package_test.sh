#!/usr/bin/env bash
# The Debian package, made from the tests' own build tree
# (scripts/package.sh --from-build): what it installs, with which modes,
# and nothing else; lintian finds no error; the desktop entry and the
# AppStream metainfo are valid; unpacked, the LV2 bundle passes the LV2
# hosts' checks from usr/lib/lv2, both plug-ins load in the framework's own
# host, and the programs run from usr/bin with no display.
#
#   package_test.sh <build folder> <plugin uri> [host check program]
#
# Installs what it needs when run as root (CI); otherwise, with something
# missing, it prints one line saying what and exits 77 (CTest: skipped).
set -uo pipefail

build=${1:-}
uri=${2:-}
host_check=${3:-}
if [ ! -f "$build/CMakeCache.txt" ] || [ -z "$uri" ]; then
    echo "usage: package_test.sh <build folder> <plugin uri> [host check program]" >&2
    exit 2
fi
build=$(cd "$build" && pwd)
if ! grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$build/CMakeCache.txt" || grep -q '^KELVO_SANITIZER:[A-Z]*=.' "$build/CMakeCache.txt"; then
    echo "package_test: skipped: packages are made from plain Release builds, and $build is not one"
    exit 77
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# command -> Debian package
declare -A providers=([dpkg-shlibdeps]=dpkg-dev [help2man]=help2man [rsvg-convert]=librsvg2-bin [lintian]=lintian
                      [appstreamcli]=appstream [desktop-file-validate]=desktop-file-utils)
missing=()
for command in "${!providers[@]}"; do
    command -v "$command" >/dev/null || missing+=("${providers[$command]}")
done
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
    echo "package_test: skipped: needs ${missing[*]} (install them, or run as root to have them installed)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail()
{
    echo "FAIL $*"
    failures=$((failures + 1))
}

# scripts/package.sh installs what is missing (through scripts/setup.sh).
package=$(KELVO_PACKAGE_DIR=$work "$source_dir/scripts/package.sh" --from-build "$build") || { echo "FAIL scripts/package.sh"; exit 1; }
echo "package: $(basename "$package")"

# Every file and folder the package holds: path, kind (d or -) and mode.
# Folders that only lead to these (usr, usr/share, ...) are not listed.
vst3_binaries="usr/lib/vst3/Kelvo.vst3/Contents/$(uname -m)-linux"
expected=(
    "usr/bin/kelvo|-|rwxr-xr-x"
    "usr/bin/kelvo-render|-|rwxr-xr-x"
    "usr/lib/lv2/Kelvo.lv2|d|rwxr-xr-x"
    "usr/lib/lv2/Kelvo.lv2/manifest.ttl|-|rw-r--r--"
    "usr/lib/lv2/Kelvo.lv2/dsp.ttl|-|rw-r--r--"
    "usr/lib/lv2/Kelvo.lv2/ui.ttl|-|rw-r--r--"
    "usr/lib/lv2/Kelvo.lv2/presets.ttl|-|rw-r--r--"
    "usr/lib/lv2/Kelvo.lv2/libKelvo.so|-|rw-r--r--"
    "usr/lib/vst3/Kelvo.vst3|d|rwxr-xr-x"
    "usr/lib/vst3/Kelvo.vst3/Contents|d|rwxr-xr-x"
    "$vst3_binaries|d|rwxr-xr-x"
    "$vst3_binaries/Kelvo.so|-|rw-r--r--"
    "usr/share/applications/kelvo.desktop|-|rw-r--r--"
    "usr/share/icons/hicolor/scalable/apps/kelvo.svg|-|rw-r--r--"
    "usr/share/icons/hicolor/256x256/apps/kelvo.png|-|rw-r--r--"
    "usr/share/metainfo/org.kelvo_synth.kelvo.metainfo.xml|-|rw-r--r--"
    "usr/share/man/man1/kelvo.1.gz|-|rw-r--r--"
    "usr/share/man/man1/kelvo-render.1.gz|-|rw-r--r--"
    "usr/share/doc/kelvo|d|rwxr-xr-x"
    "usr/share/doc/kelvo/copyright|-|rw-r--r--"
    "usr/share/doc/kelvo/changelog.gz|-|rw-r--r--"
)

# dpkg-deb -c: "drwxr-xr-x root/root 0 2026-12-18 14:11 ./usr/bin/" -> "usr/bin|d|rwxr-xr-x|root/root"
dpkg-deb -c "$package" | awk '{ path = $6; sub(/^\.\//, "", path); sub(/\/$/, "", path);
                                if (path != "") print path "|" substr($1, 1, 1) "|" substr($1, 2) "|" $2 }' > "$work/contents"
declare -A listed=()
while IFS='|' read -r path kind mode owner; do
    listed[$path]="$kind|$mode"
    [ "$owner" = root/root ] || fail "$path belongs to $owner, not root/root"
done < "$work/contents"
declare -A wanted=() on_the_way=()
for row in "${expected[@]}"; do
    IFS='|' read -r path kind mode <<< "$row"
    wanted[$path]=1
    while [[ $path == */* ]]; do
        path=${path%/*}
        on_the_way[$path]=1
    done
done
for row in "${expected[@]}"; do
    IFS='|' read -r path kind mode <<< "$row"
    if [ -z "${listed[$path]:-}" ]; then
        fail "the package lacks $path"
    elif [ "${listed[$path]}" != "$kind|$mode" ]; then
        fail "$path is ${listed[$path]}, expected $kind|$mode"
    fi
done
# Besides the table, only the folders that lead to its paths.
for path in "${!listed[@]}"; do
    [ -n "${wanted[$path]:-}" ] && continue
    if [ -z "${on_the_way[$path]:-}" ]; then
        fail "the package holds $path, which is not in the table"
    elif [ "${listed[$path]}" != "d|rwxr-xr-x" ]; then
        fail "$path is ${listed[$path]}, expected d|rwxr-xr-x"
    fi
done

# The control fields: libraries computed by dpkg-shlibdeps (libc6 with a
# version), and the version the programs print.
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends =~ libc6\ \(\>=\ [0-9] ]] || fail "Depends has no computed libc6 entry: $depends"
version=$(dpkg-deb -f "$package" Version)

lintian --fail-on error --tag-display-limit 0 "$package" > "$work/lintian" 2>&1
lintian_status=$?
sed 's/^/lintian: /' "$work/lintian"
[ $lintian_status -eq 0 ] || fail "lintian reports errors (exit $lintian_status)"

unpacked=$work/unpacked
dpkg-deb -x "$package" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/kelvo.desktop" || fail "desktop-file-validate refuses kelvo.desktop"
appstreamcli validate --no-net --explain "$unpacked/usr/share/metainfo/org.kelvo_synth.kelvo.metainfo.xml" ||
    fail "appstreamcli refuses the metainfo"
# The man pages hold the options and examples of --help (roff writes - as \-).
for page in kelvo kelvo-render; do
    roff=$(zcat "$unpacked/usr/share/man/man1/$page.1.gz")
    for part in '.SH SYNOPSIS' '\-\-help' '\-\-version' '.SH EXAMPLES'; do
        grep -q -F -- "$part" <<< "$roff" || fail "$page.1 lacks $part"
    done
done

# The programs from usr/bin, without a display, in a home of their own.
mkdir -p "$work/home"
for program in kelvo kelvo-render; do
    printed=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$unpacked/usr/bin/$program" --version 2>&1)
    [ "$printed" = "$program ${version%+dirty}" ] || fail "$program --version printed \"$printed\", expected \"$program ${version%+dirty}\""
done

# The bundles from where the package puts them.
bash "$source_dir/tests/host/lv2_host_test.sh" validate "$unpacked/usr/lib/lv2" "$uri" || fail "lv2_host_test validate on usr/lib/lv2"
if [ -n "$host_check" ]; then
    HOME="$work/home" "$host_check" "$unpacked/usr/lib/vst3/Kelvo.vst3" "$unpacked/usr/lib/lv2" "$uri" ||
        fail "the framework's host cannot load the unpacked plug-ins"
fi

if [ $failures -gt 0 ]; then
    echo "package_test: $failures failure(s)"
    exit 1
fi
echo "package_test: $(basename "$package") installs what it should, and it works unpacked"
