#!/usr/bin/env bash
# Runs the engine's tests and the window's run tests under ThreadSanitizer, with the canned
# identifier of the tests (no classifier is loaded), in build-tsan/.
#
#   scripts/tsan.sh [GTEST_FILTER]
#
# The libraries the core calls (GLib, libvips, OpenCV, FFmpeg, Qt) are not built with
# ThreadSanitizer: scripts/tsan.supp names what it cannot see into (their own allocators and
# thread pools), so that what it reports is the core's own. Exits non-zero on the first report.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-tsan"
filter="${1:-SortEngine*:ShotLookahead*:JobController*:EventStream*:HelperThreads*:RunJournal*:LibraryThreads*}"

"$here/scripts/setup.sh" "$build" -DTALONBY_SANITIZE_THREAD=ON -DTALONBY_BUILD_BENCH=OFF >/dev/null
export TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1 report_signal_unsafe=0"
# GLib's slice allocator hides its memory from the sanitizer; plain malloc shows it.
export G_SLICE=always-malloc
export QT_QPA_PLATFORM=offscreen TALONBY_RESOURCES="$build/resources"

"$build/tests/talonby_tests" --gtest_filter="$filter"
for program in tst_run tst_store tst_endtoend tst_run_cards_end_to_end; do
  echo "== $program"
  "$build/tests/app/$program"
done
