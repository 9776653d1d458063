#!/usr/bin/env bash
# Installs the Debian packages the engine, its tools and its tests need.
# Only missing packages are installed; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  liblua5.1-0-dev zlib1g-dev libminizip-dev libexpat1-dev libtinyxml-dev
  libpng-dev libjpeg-dev libogg-dev libvorbis-dev
  libsdl1.2-dev libopenal-dev libasound2 libgl-dev libbullet-dev
  glslang-dev spirv-tools libspirv-cross-c-shared-dev
  xvfb mesa-utils libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
