#!/usr/bin/env bash
# Usage: desktop_check.sh BUILD_DIR SAMPLES_DIR. Installs the build into a temporary prefix taken
# as XDG_DATA_HOME, then asks xdg-mime (through GLib, as a GNOME desktop would) for each
# document kind's type, runs the installed thumbnailer line on a sample, and checks that the
# window program is offered for assemblies and drawings. Exit 77: a tool is missing (skipped).
set -euo pipefail
build=$1
samples=$2
for tool in xdg-mime gio update-mime-database update-desktop-database python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$samples/ied2/Part6.ipt" ] || { echo "skipped: no samples at $samples"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null 2>&1
export XDG_DATA_HOME=$tmp/prefix/share XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME=$tmp/config
export HOME=$tmp/home XDG_CURRENT_DESKTOP=GNOME PATH=$tmp/prefix/bin:$PATH
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
update-mime-database "$XDG_DATA_HOME/mime"
[ -d "$XDG_DATA_HOME/applications" ] && update-desktop-database "$XDG_DATA_HOME/applications"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Real compound files under each name: the ending decides, any case, and .doc stays Word's.
mkdir "$tmp/docs"
declare -A expected=(
  [part.ipt]=application/x-inventor-part
  [PART.IPT]=application/x-inventor-part
  [Assembly.Iam]=application/x-inventor-assembly
  [drawing.idw]=application/x-inventor-drawing
  [show.IPN]=application/x-inventor-presentation
  [letter.doc]=application/msword
)
for name in "${!expected[@]}"; do
  cp "$samples/ied2/Part6.ipt" "$tmp/docs/$name"
  got=$(xdg-mime query filetype "$tmp/docs/$name")
  [ "$got" = "${expected[$name]}" ] || fail "$name is $got, not ${expected[$name]}"
done

# The thumbnailer as the file manager runs it: the installed entry's Exec line.
exec_line=$(sed -n 's/^Exec=//p' "$XDG_DATA_HOME/thumbnailers/vellum.thumbnailer")
[ -n "$exec_line" ] || fail "no Exec line in vellum.thumbnailer"
command=${exec_line//%s/128}
command=${command//%i/"'$samples/ied2/Part6.ipt'"}
command=${command//%o/"'$tmp/thumb.png'"}
eval "$command" || fail "the thumbnailer failed: $command"
size=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$tmp/thumb.png") || fail "no PNG written"
[ "$size" = 128x128 ] || fail "the thumbnail is $size, not 128x128"
# A document without a picture gives none, and a failure.
cp "$samples/kossel-xxl/Part 1.ipt" "$tmp/docs/none.ipt"
if "$tmp/prefix/bin/vellum-thumbnailer" -s 128 "$tmp/docs/none.ipt" "$tmp/none.png" 2>/dev/null; then
  fail "a document without a picture gave a thumbnail"
fi
[ ! -e "$tmp/none.png" ] || fail "a picture was written for a document without one"

# "Open With": the window program is registered for assemblies and drawings.
if [ -f "$XDG_DATA_HOME/applications/vellum.desktop" ]; then
  for type in application/x-inventor-assembly application/x-inventor-drawing; do
    # Read whole first: grep -q leaving early would end gio with SIGPIPE under pipefail.
    offered=$(gio mime "$type" 2>/dev/null || true)
    grep -q 'vellum.desktop' <<<"$offered" || fail "vellum is not offered for $type"
    [ "$(xdg-mime query default "$type")" = vellum.desktop ] || fail "vellum is not the default for $type"
  done
  grep -q '^Exec=vellum %f$' "$XDG_DATA_HOME/applications/vellum.desktop" ||
    fail "the desktop entry does not pass the document"
else
  echo "note: the window program is not built; Open With is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "desktop integration: ok"
