#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (skipped when all are there).
set -euo pipefail
pkgs=(g++ cmake ninja-build ccache pkg-config liblua5.1-0-dev libgtest-dev libgmock-dev
      libbenchmark-dev libglm-dev libstb-dev libjpeg62-turbo-dev fonts-dejavu-core clang libclang-rt-dev
      libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
      libvorbis-dev libopenal-dev
      libsdl2-dev libgl-dev libgl1-mesa-dri xvfb libx11-dev x11-utils
      libfltk1.3-dev fonts-dejavu-extra xdotool imagemagick libfreetype-dev)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
