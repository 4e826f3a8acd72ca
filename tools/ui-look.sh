#!/usr/bin/env bash
# Runs a program with real windows under a virtual X display and saves a
# screenshot of the whole screen, for a look at what a user would see.
# Needs xvfb (xvfb-run, xauth) and ImageMagick (import); not used by CI.
#
# Usage: tools/ui-look.sh OUTPUT.png PROGRAM [ARGUMENTS...]
#   UI_LOOK_DELAY  seconds to wait before the screenshot (default 3)
#   UI_LOOK_SCREEN screen geometry (default 1024x768x24)
#   UI_LOOK_KEYS   a file of xdotool commands, one a line ("key ctrl+F9",
#                  "type abc", "sleep 0.5"; "#" starts a comment), run on
#                  the program's window after the delay and before the
#                  picture, so a look drives the program as a user does
#                  (needs xdotool; tools/looks/ holds such files)
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 OUTPUT.png PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
output=$(realpath -m "$1")
shift
keys=""
if [[ -n "${UI_LOOK_KEYS:-}" ]]; then
  keys=$(realpath "$UI_LOOK_KEYS")
  [[ -r "$keys" ]] || { echo "$0: cannot read $UI_LOOK_KEYS" >&2; exit 1; }
  command -v xdotool >/dev/null || { echo "$0: xdotool is not installed" >&2; exit 1; }
fi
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
  env QT_QPA_PLATFORM=xcb UI_LOOK_OUTPUT="$output" UI_LOOK_DELAY="$delay" UI_LOOK_KEYS="$keys" bash -c '
    if command -v twm >/dev/null; then twm >/dev/null 2>&1 & fi
    "$@" &
    program=$!
    sleep "$UI_LOOK_DELAY"
    status=0
    if [[ -n "$UI_LOOK_KEYS" ]] && kill -0 "$program" 2>/dev/null; then
      # The keys go to the program'"'"'s newest visible window.
      window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | tail -1 || true)
      [[ -n "$window" ]] && xdotool windowfocus --sync "$window" 2>/dev/null || true
      while IFS= read -r line || [[ -n "$line" ]]; do
        line=${line%%#*}
        read -r command rest <<<"$line" || true
        [[ -z "$command" ]] && continue
        case "$command" in
          type) xdotool type --delay 20 -- "$rest" ;;
          *) xdotool "$command" $rest ;;
        esac || echo "ui-look: xdotool $line failed" >&2
      done < "$UI_LOOK_KEYS"
      sleep 0.5
    fi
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
