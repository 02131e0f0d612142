#!/bin/bash
# Runs a program with /dev/log leading to a socket of the test, inside the private mount namespace that
# `unshare --mount` made for it: the machine's /dev is bound at /mnt (in this namespace only) and /dev becomes
# a folder of links to its entries, plus that one.
# Usage: with_dev_log.sh SOCKET ARGV0 PROGRAM [ARGS...]
set -euo pipefail
socket=$1 argv0=$2 program=$3
shift 3
mount --rbind /dev /mnt
mount -t tmpfs -o mode=0755 devlog /dev
ln -s /mnt/* /dev/
rm -f /dev/log
ln -s "$socket" /dev/log
exec -a "$argv0" "$program" "$@"
