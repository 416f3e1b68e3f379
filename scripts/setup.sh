#!/usr/bin/env bash
# Installs what building and testing Kelvo needs on Debian (bookworm or
# later), skipping what is already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    libexpat1-dev
    libasound2-dev libjack-jackd2-dev liblo-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    fonts-dejavu-core
    # the LV2 host tests: lv2_validate, lilv's tools and library, jalv in a JACK server, a virtual display
    lv2-dev sordi lilv-utils liblilv-dev jackd2 jalv xvfb xauth
    # the Debian package (scripts/package.sh) and its checks
    dpkg-dev help2man librsvg2-bin lintian appstream desktop-file-utils
    # the standalone's tests: its window driven like a user would, the
    # fake session manager and the pitch measurement
    xdotool python3
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
