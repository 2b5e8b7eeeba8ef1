#!/bin/sh
# Starts the window program on the current X display; succeeds when its main window appears with
# its caption and the program is still running a moment later.
program=$1
# In sanitizer builds: libxkbcommon-x11 hands strndup a keymap name that is not NUL-terminated,
# which the strict string checks report although strndup stops at its bound.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
found=0
i=0
while [ $i -lt 150 ]; do
  if xwininfo -root -tree | grep -q '"Vellum - Unnamed"'; then
    found=1
    break
  fi
  sleep 0.1
  i=$((i + 1))
done
sleep 0.5
alive=0
kill -0 "$pid" 2>/dev/null && alive=1
xwininfo -root -tree | grep '"Vellum' >&2
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ "$found" = 1 ] || { echo "no window with the caption Vellum - Unnamed" >&2; exit 1; }
[ "$alive" = 1 ] || { echo "the program did not stay running" >&2; exit 1; }
exit 0
