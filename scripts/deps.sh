#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need, when missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5serialport5-dev
      libqwt-qt5-dev libalglib-dev libbenchmark-dev
      python3-numpy python3-scipy python3-stfio
      xvfb xauth librsvg2-bin poppler-utils)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
