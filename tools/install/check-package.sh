#!/usr/bin/env bash
# Checks the Debian package cpack made: prints its control data (the dependencies among them), refuses test
# programs in it, sees that apt can resolve what it depends on, and runs zeqo init and one call from the package
# unpacked into a scratch folder, under an environment of its own (nothing of the build tree or the caller's
# installation), the libraries registered being the unpacked ones.
# usage: check-package.sh <package.deb>
set -euo pipefail
deb=$(realpath "$1")
fail() { echo "package: $*" >&2; exit 1; }

dpkg-deb -I "$deb"
if dpkg-deb -c "$deb" | grep -E '_tests$|ZeqoTest|/bench|/fuzz'; then fail "$deb holds test programs"; fi
apt-get install --simulate --no-install-recommends "$deb" >/dev/null || fail "apt cannot install $deb"

scratch=$(mktemp -d /tmp/zeqo-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
prefix=$scratch/root/opt/zeqo
mkdir "$scratch/home"
zeqo() {
  env -i PATH=/usr/bin:/bin HOME="$scratch/home" ZEQO_CONFIG="$scratch/srv/config.json" "$prefix/bin/zeqo" "$@"
}
zeqo init --dir "$scratch/srv" >/dev/null || fail "zeqo init from the unpacked package failed"
answer=$(zeqo call VylLibrary.Utilities FormatSqlString "O'Brien") || fail "the call failed: $answer"
[ "$answer" = '{"result":"'"'O''Brien'"'","byref":{}}' ] || fail "unexpected answer: $answer"
if grep '"library"' "$scratch/srv/registry.json" | grep -v "\"$prefix/lib/"; then
  fail "libraries registered from outside the unpacked package"
fi
echo "package: $(basename "$deb") runs from $prefix: $(zeqo --version)"
