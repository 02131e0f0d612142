#!/usr/bin/env bash
# Installs the Debian packages the build, the tests (clang for the sanitizer build and the fuzz targets), the
# benchmarks and the Debian package (dpkg-shlibdeps) need. Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libpq-dev postgresql
  libcurl4-openssl-dev libgmime-3.0-dev libicu-dev nlohmann-json3-dev libpugixml-dev
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-dev lld
  python3 python3-pyftpdlib python3-aiosmtpd openssl media-types systemd
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
