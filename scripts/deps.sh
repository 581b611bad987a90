#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# libarchive-tools gives the bench its bsdtar; 7zip writes the tests' 7-Zip
# archives; locales holds the sources the locale tests build a German locale
# from (localedef), and libc-bin its iconv program. The package test takes
# dpkg-shlibdeps and dpkg-buildflags from dpkg-dev, hardening-check from
# devscripts and systemd-analyze from systemd (not on a minimal Debian 12).
pkgs=(cmake ninja-build g++ pkg-config libzip-dev liblhasa-dev libarchive-dev unar
      nlohmann-json3-dev libxxhash-dev libsqlite3-dev libgtest-dev zip unzip arj arc lhasa faketime
      man-db groff-base lintian libarchive-tools 7zip locales libc-bin
      dpkg-dev devscripts systemd)
# The fuzz targets need clang and its runtime.
if [ "${1:-}" = "--fuzz" ]; then
  pkgs+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
