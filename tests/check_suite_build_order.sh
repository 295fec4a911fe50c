#!/usr/bin/env bash
# Fails when a test executable whose tests load the maker's crypto library can
# be built without it: a build of that one suite (as a ThreadSanitizer build of
# velqor_tests alone) would run its tests without the library.
set -euo pipefail
ninja=$1 build=$2 library=$3
shift 3
missing=0
for suite in "$@"; do
  # The whole list first: grep -q would stop reading early and, under pipefail,
  # ninja's SIGPIPE would count as a missing library.
  inputs=$("$ninja" -C "$build" -t inputs "$suite")
  if ! grep -q "/$library\$" <<<"$inputs"; then
    echo "$suite is built without $library"
    missing=1
  fi
done
exit "$missing"
