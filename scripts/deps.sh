#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Pelrano need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache mold pkg-config git python3 python3-cryptography
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev nlohmann-json3-dev rapidjson-dev
  qt6-base-dev qt6-translations-l10n libgl-dev libxcb1-dev
  libssl-dev zlib1g-dev libminizip-dev libicu-dev libcups2-dev libtiff-dev
  openssl socat libavahi-compat-libdnssd1 libavahi-compat-libdnssd-dev avahi-daemon avahi-utils libnss-mdns
  locales fonts-liberation2 fonts-noto-cjk
  poppler-utils imagemagick img2pdf libtiff-tools libheif-dev libheif-examples qt6-image-formats-plugins
  cups-daemon cups-client cups-ipp-utils printer-driver-cups-pdf dbus-daemon python3-dbus python3-gi
  libxml2-utils libxml2-dev desktop-file-utils
  xvfb xclip xdotool x11-xserver-utils x11-utils openbox
  libpam0g-dev libldap-dev slapd ldap-utils pamtester python3-aiosmtpd
  dovecot-imapd dovecot-pop3d
  libpodofo-dev qpdf bubblewrap nftables chromium libgmime-3.0-dev
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  curl nginx-light libnginx-mod-http-dav-ext apache2 tinyproxy clang-format clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests compare results under comma locales (German, Russian, French) as well as C.UTF-8,
# and read the system's messages under a Chinese locale.
for wanted in de_DE ru_RU fr_FR zh_CN; do
  if ! locale -a 2>/dev/null | grep -qi "^$wanted\.utf-\?8$"; then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" sed -i "s/^# *$wanted.UTF-8 UTF-8/$wanted.UTF-8 UTF-8/" /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
done
