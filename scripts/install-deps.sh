#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run. Once everything is
# there it neither asks for root nor touches the network.
#
#     scripts/install-deps.sh           install what is missing
#     scripts/install-deps.sh --check   list what is missing and exit 1 if anything is
set -euo pipefail
# Real package names only: dpkg never reports a virtual name (one that another package provides)
# as installed, so such a name would send every run back to apt-get.
packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-webengine-dev qt6-svg-dev qt6-pdf-dev
    libpugixml-dev libcpp-httplib-dev libgtest-dev libbenchmark-dev libboost1.81-dev
    libarchive-dev
    7zip p7zip-full xvfb xauth libgl1-mesa-dri fonts-dejavu-core
    # a face with Arial's metrics for the viewer's texts; Qt's own dialogs in the language shown
    fonts-liberation2 qt6-translations-l10n
    libxml2-utils curl openssl libcurl4-openssl-dev xdg-utils clang clang-format libclang-rt-14-dev nginx-light
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${1:-}" = "--check" ]; then
    if ((${#missing[@]})); then
        echo "not installed: ${missing[*]}" >&2
        exit 1
    fi
    exit 0
fi
if ((${#missing[@]})); then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
