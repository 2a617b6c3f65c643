#!/usr/bin/env bash
# Grab and encode of a 1920x1080 desktop (windows with text and a photo) against
# `cwebp -q 45 -m 6` on the same frame, and the process's own memory around a capture.
# usage: bench/screenshot_capture.sh BUILD_DIR   (needs Xvfb, openbox, ImageMagick, cwebp)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
probe=$build/bench/screenshot_capture_probe
[ -x "$probe" ] || { echo "build the target screenshot_capture_probe first" >&2; exit 1; }
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

# A screen of our own, on a display number the server picks.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)

# The desktop: a wallpaper, a document (a page of the project's prose), a terminal and a photo, each
# in a managed window.
convert -size 1920x1080 -define gradient:angle=135 gradient:'#1d3557-#457b9d' "$work/wallpaper.png"
display -window root "$work/wallpaper.png" || true  # it answers 1 even when it worked
# Text through -annotate: ImageMagick's caption and label refuse longer texts here.
convert -size 900x760 xc:white -fill '#222' -font DejaVu-Sans -pointsize 14 -annotate +12+22 \
    "$(tr -d '%@\\|`*#' <"$root/docs/recording.md" | fold -s -w 100 | head -44)" "$work/document.png"
convert -size 760x520 xc:'#1e1e1e' -fill '#d4d4d4' -font DejaVu-Sans-Mono -pointsize 12 \
    -annotate +8+16 "$(ls -l /usr/bin | head -36 | tr -s ' ' | tr -d '%@\\')" "$work/terminal.png"
convert -seed 7 -size 640x480 plasma:fractal -blur 0x1.5 -modulate 100,130 "$work/photo.png"
display -title document -geometry +40+40 "$work/document.png" &
pids+=($!)
display -title terminal -geometry +1000+60 "$work/terminal.png" &
pids+=($!)
display -title photo -geometry +1180+540 "$work/photo.png" &
pids+=($!)
sleep 3

echo "cores: $(nproc)"
"$probe" "$work" | tee "$work/probe.out"
value() { sed -n "s/^$1=//p" "$work/probe.out"; }

# cwebp's own report of its encode time, the median of three runs, on the frame we grabbed.
cwebp_times=()
for _ in 1 2 3; do
    t=$(cwebp -q 45 -m 6 -v "$work/frame.ppm" -o "$work/cwebp.webp" 2>&1 |
        sed -n 's/^Time to encode picture: \([0-9.]*\)s/\1/p')
    cwebp_times+=("$t")
done
cwebp_ms=$(printf '%s\n' "${cwebp_times[@]}" | sort -n | sed -n 2p | awk '{printf "%.1f", $1 * 1000}')
/usr/bin/time -f "%e %M" -o "$work/cwebp.time" cwebp -quiet -q 45 -m 6 "$work/frame.ppm" -o "$work/cwebp.webp"

ours_ms=$(value encode_ms)
echo "---"
echo "frame:            $(value frame)"
echo "grab:             $(value grab_ms) ms (aim: at most 50 ms), of which $(value grab_cpu_ms) ms our own processor time"
echo "encode, ours:     $ours_ms ms, $(value ours_bytes) bytes"
echo "encode, cwebp:    $cwebp_ms ms, $(stat -c %s "$work/cwebp.webp") bytes (whole run: $(cut -d' ' -f1 "$work/cwebp.time") s)"
echo "ratio:            $(awk -v a="$ours_ms" -v b="$cwebp_ms" 'BEGIN{printf "%.2f", a / b}') (aim: at most 1.10)"
if cmp -s "$work/ours.webp" "$work/cwebp.webp"; then echo "files:            identical"; else echo "files:            differ"; fi
before=$(value rss_anon_before_kb) peak=$(value rss_anon_peak_kb)
first=$(value rss_anon_after_first_kb) last=$(value rss_anon_after_last_kb)
echo "private memory:   before $before kB, during up to $peak kB, after the first capture $first kB ($((first - before)) kB more), after the sixth $last kB"
echo "                  the most a later capture kept: $(value worst_later_growth_kb) kB (aim: within 1024)"
echo "load average:     $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
