#!/bin/sh
# Installs the Debian 12 packages the builds need, only those that are missing. The 32-bit Wine
# (wine32:i386, for the windows32 suite) needs the i386 architecture enabled first.
set -eu
packages="cmake ninja-build g++ googletest mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 zip unzip
  mingw-w64-tools wine wine64 libwine-dev tzdata wine32:i386 clang libclang-rt-14-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  case "$missing" in
    *:i386*)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo_cmd dpkg --add-architecture i386
      fi ;;
  esac
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends $missing
fi
