#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: apt-get update runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ clang clang-format-14 cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libclang-rt-14-dev
  libpoco-dev liblz4-dev libdouble-conversion-dev libintelrdfpmath-dev
  libssl-dev openssl libkrb5-dev
  krb5-kdc krb5-admin-server krb5-user libgssapi-krb5-2 python3-gssapi
  python3 python3-lz4 python3-cryptography python3-jwt
  postgresql libpq-dev valgrind
  microsocks tinyproxy-bin
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A locale whose case rules differ from ASCII (dotted and dotless i): tests run
# the SQL keyword checks under it.
if ! locale -a 2>/dev/null | grep -qix 'tr_TR\.utf-\?8'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO sed -i -E 's/^# *(tr_TR\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -qx 'tr_TR.UTF-8 UTF-8' /etc/locale.gen || echo 'tr_TR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
