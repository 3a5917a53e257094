#!/usr/bin/env bash
# Installs the Debian packages the whole system needs; quick when all are present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git locales
  qt6-base-dev qt6-svg-dev libgl-dev libfontconfig-dev libglib2.0-dev
  libsqlite3-dev sqlite3 libssl-dev openssl zlib1g-dev libzip-dev zip unzip
  nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev portaudio19-dev libmpg123-dev libmp3lame-dev lame mpg123
  libasound2-dev libasound2-plugins alsa-utils pulseaudio pulseaudio-utils
  libgmime-3.0-dev python3-pyftpdlib
  libudev-dev libx11-dev libxtst-dev nftables iproute2 e2fsprogs mount
  fonts-noto-cjk xvfb xauth dbus-daemon dbus-bin openbox x11-apps at-spi2-core gir1.2-atspi-2.0 python3-gi
  clang-14 libfuzzer-14-dev libclang-rt-14-dev clang-tidy-14 clang-format-14
  qt6-translations-l10n
  ibus ibus-libpinyin fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6
  curl
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# A locale whose decimal separator is "," for the tests that check numbers never follow the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
