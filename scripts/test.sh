#!/usr/bin/env bash
# Sets everything up, builds, makes the Debian package and checks it (tools/install/check-package.sh), starts a
# private PostgreSQL server and runs every test on SQLite and on PostgreSQL. Then builds the runtime, the data
# layer and the host a second time with clang under AddressSanitizer and UndefinedBehaviorSanitizer, runs their
# suites again and runs the fuzz targets for a bounded number of inputs. The server is stopped at the end, also
# when tests fail.
# ZEQO_SANITIZE=0 leaves out the second build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEQO_BUILD_DIR:-$root/build}
sanitized=${ZEQO_SANITIZE_BUILD_DIR:-$build-sanitize}
jobs=(${ZEQO_JOBS:+-j "$ZEQO_JOBS"})

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DZEQO_TESTS=ON -DZEQO_TEST_DIRS= -DZEQO_WERROR=ON >/dev/null
ninja -C "$build" "${jobs[@]}"
# The Debian package of that build (cpack installs what ninja just built, nothing is rebuilt), then checked:
# its dependencies printed, and zeqo init and a call run from it unpacked.
rm -rf "$build/package"
(cd "$build" && cpack -B "$build/package" >/dev/null)
bash "$root/tools/install/check-package.sh" "$build"/package/zeqo_*.deb
if [ "${ZEQO_SANITIZE:-1}" != 0 ]; then
  cmake -S "$root" -B "$sanitized" -G Ninja -DZEQO_TESTS=ON -DZEQO_SANITIZE=ON -DZEQO_FUZZ=ON -DZEQO_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DZEQO_TEST_DIRS=support;com;mts;ado;zeqo" >/dev/null
  ninja -C "$sanitized" "${jobs[@]}" com_alone_tests com_tests mts_tests ado_tests zeqo_tests fuzz_host_line fuzz_dialect
fi

pgdir=$(mktemp -d /tmp/zeqo-pg.XXXXXX)
trap 'bash "$root/scripts/pgserver.sh" stop "$pgdir"' EXIT
if ! ZEQO_TEST_PG=$(bash "$root/scripts/pgserver.sh" start "$pgdir"); then
  echo "test: the private PostgreSQL server could not be started; see the messages above" >&2
  exit 1
fi
export ZEQO_TEST_PG

(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
if [ "${ZEQO_SANITIZE:-1}" != 0 ]; then
  # Any sanitizer report fails the test that caused it.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$sanitized" && ctest --output-on-failure -j "$(nproc)" "$@")
fi
