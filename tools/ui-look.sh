#!/usr/bin/env bash
# Runs a program with real windows under a virtual X display and saves a
# screenshot of the whole screen, for a look at what a user would see.
# Needs xvfb (xvfb-run, xauth) and ImageMagick (import); not used by CI.
#
# Usage: tools/ui-look.sh OUTPUT.png PROGRAM [ARGUMENTS...]
#   UI_LOOK_DELAY  seconds to wait before the screenshot (default 3)
#   UI_LOOK_SCREEN screen geometry (default 1024x768x24)
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 OUTPUT.png PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
output=$(realpath -m "$1")
shift
for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
delay=${UI_LOOK_DELAY:-3}
screen=${UI_LOOK_SCREEN:-1024x768x24}

# Without a window manager top-level windows show no title bar; one is
# started when installed (twm), nothing else needs it.
# Inside the display: start the program, wait, take the picture, end the
# program (it is ours alone: its process id came from this shell).
xvfb-run --auto-servernum --server-args="-screen 0 $screen" \
  env QT_QPA_PLATFORM=xcb UI_LOOK_OUTPUT="$output" UI_LOOK_DELAY="$delay" bash -c '
    if command -v twm >/dev/null; then twm >/dev/null 2>&1 & fi
    "$@" &
    program=$!
    sleep "$UI_LOOK_DELAY"
    status=0
    if kill -0 "$program" 2>/dev/null; then
      import -window root "$UI_LOOK_OUTPUT" || status=$?
      kill "$program" 2>/dev/null || true
    else
      echo "ui-look: the program ended before the screenshot" >&2
      status=1
    fi
    wait "$program" 2>/dev/null || true
    exit $status
  ' ui-look "$@"
echo "$output"
