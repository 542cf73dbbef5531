#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running Pelrano need (scripts/run), and with
# --tests also those that its tests, benchmarks and checks need (scripts/test): the servers the
# tests start as private peers, the tools that drive and check them, the test libraries.
# Safe to run again: it only calls apt-get when something is missing.
#
# The test peers are servers (web, mail, directory, proxy) that no source of the program uses.
# Debian starts a server as a system service when it is installed; these are installed with
# their start refused and are then disabled, so that they listen nowhere until a test starts its
# own private copy.
#
# --list program|tests prints one list, a package a line, and installs nothing.
set -euo pipefail

# What the program needs to build and to run: its compilers and libraries, the printing system
# it prints through (CUPS), DNS-SD (Avahi), the fonts it draws with, and the programs it runs in
# its sandbox to convert documents (Chromium, LibreOffice).
program_packages=(
  build-essential g++ cmake ninja-build ccache mold pkg-config git
  qt6-base-dev qt6-translations-l10n qt6-image-formats-plugins libgl-dev libxcb1-dev
  libssl-dev zlib1g-dev libminizip-dev libicu-dev libcups2-dev libtiff-dev libheif-dev
  libpam0g-dev libldap-dev libpodofo-dev
  libavahi-compat-libdnssd1 libavahi-compat-libdnssd-dev avahi-daemon libnss-mdns
  cups-daemon fonts-liberation2 fonts-noto-cjk bubblewrap chromium
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
)

# The servers the tests start as private peers, on loopback or in namespaces of their own.
test_peers=(
  apache2 nginx-light libnginx-mod-http-dav-ext dovecot-imapd dovecot-pop3d slapd tinyproxy
  python3-aiosmtpd printer-driver-cups-pdf
)

# What the tests, benchmarks and checks use besides: test libraries, reference implementations
# the results are compared with, the tools that drive a desktop and read documents.
test_tools=(
  python3 python3-cryptography python3-dbus python3-gi dbus-daemon openssl socat curl locales
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev nlohmann-json3-dev rapidjson-dev
  libgmime-3.0-dev libxml2-utils libxml2-dev libglib2.0-dev desktop-file-utils avahi-utils
  poppler-utils imagemagick img2pdf libtiff-tools libheif-examples qpdf
  cups-client cups-ipp-utils nftables ldap-utils pamtester
  xvfb xclip xdotool x11-xserver-utils x11-utils openbox trayer clang-format clang-tidy
)

tests=0
case "${1:-}" in
  --tests) tests=1 ;;
  --list)
    case "${2:-}" in
      program) printf '%s\n' "${program_packages[@]}" ;;
      tests) printf '%s\n' "${test_peers[@]}" "${test_tools[@]}" ;;
      peers) printf '%s\n' "${test_peers[@]}" ;;
      *) echo "usage: $0 --list program|tests|peers" >&2; exit 2 ;;
    esac
    exit 0
    ;;
  "") ;;
  *) echo "usage: $0 [--tests | --list program|tests|peers]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# missing <packages...>: prints those not installed.
missing() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

updated=0
# install <packages...>: installs them, the package lists read once per run.
install() {
  (($#)) || return 0
  echo "Installing: $*"
  if ((!updated)); then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

mapfile -t wanted < <(missing "${program_packages[@]}")
install "${wanted[@]}"

if ((!tests)); then
  exit 0
fi

mapfile -t wanted < <(missing "${test_tools[@]}")
install "${wanted[@]}"

mapfile -t peers < <(missing "${test_peers[@]}")
if ((${#peers[@]})); then
  before=$(dpkg-query -W -f='${Package}\n' | sort)
  # Debian's invoke-rc.d asks /usr/sbin/policy-rc.d whether a service may start; 101 refuses.
  # One that is already there is the administrator's and stays as it is. Ours goes however the
  # script ends (an error, Ctrl-C, a stop), or every later service start on the machine would be
  # refused. PELRANO_POLICY_RC names another path (the script's own test).
  policy=${PELRANO_POLICY_RC:-/usr/sbin/policy-rc.d}
  if [[ ! -e $policy ]]; then
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
  fi
  status=0
  install "${peers[@]}" || status=$?
  if [[ $(trap -p EXIT) ]]; then
    "${sudo_cmd[@]}" rm -f "$policy"
    trap - EXIT HUP INT TERM
  fi
  ((status == 0)) || exit "$status"
  # The units that the peers and what they pulled in brought, enabled by their install, would
  # start at the next boot.
  if [[ -d /run/systemd/system ]]; then
    units=()
    while read -r p; do
      while read -r unit; do units+=("$(basename "$unit")"); done < <(dpkg -L "$p" 2>/dev/null |
        grep -E '^/(usr/)?lib/systemd/system/[^/]+\.(service|socket)$' || true)
    done < <(comm -13 <(printf '%s\n' "$before") <(dpkg-query -W -f='${Package}\n' | sort))
    if ((${#units[@]})); then
      "${sudo_cmd[@]}" systemctl disable --now --quiet "${units[@]}" || true
    fi
  fi
fi

# The tests compare results under comma locales (German, Russian, French) as well as C.UTF-8,
# and read the system's messages under a Chinese locale.
for wanted_locale in de_DE ru_RU fr_FR zh_CN; do
  if ! locale -a 2>/dev/null | grep -qi "^$wanted_locale\.utf-\?8$"; then
    "${sudo_cmd[@]}" sed -i "s/^# *$wanted_locale.UTF-8 UTF-8/$wanted_locale.UTF-8 UTF-8/" /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
done
