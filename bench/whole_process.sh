#!/usr/bin/env bash
# Whole-process figures of the shell against its floor, a bare GTK 3 + WebKitGTK window on
# the same page (bench/whole_process/floor.cpp). The two run interleaved under a private Xvfb
# and session bus, each round with a fresh home and profile, the shell's config.json naming
# the test workspace, which serves the page. Printed per program (min / median / max) with
# the ratio of the medians:
#   start → window mapped, start → workspace page loaded, PSS of the process tree --settle
#   seconds after the load (and of the program alone, and its thread count); the memory rows
#   also against the floor holding a second, hidden window whose view has loaded a page, as
#   the shell holds its palette;
#   shortcut → palette shown and focused with the cursor in its field, at its first showing
#   and again after the shortcut hid it: the shell's palette against the floor's hidden second
#   window, whose view holds a page with a text field that the floor focuses on the same
#   shortcut;
#   one read of the stored session as the shell makes it, on a connection opened for it and on
#   the kept one (bench/whole_process/keyring_read.cpp), and the shortcut rows against the
#   floor's plus that read, round by round: the palette must read the keyring before it shows;
#   keystroke → results drawn: "party" typed into the shown palette → the frame with the seeded
#   card's row drawn, less the search's 220 ms debounce; and from the search's start, as the
#   page shows it, to that frame (the shell alone);
# and the size of the JavaScript and CSS the palette page loads, as built and compressed.
# The palette rows run the program of the page tests (tests/e2e/page_probe.cpp: the shell
# reading scripts on its standard input), which puts the marks of
# bench/whole_process/palette_marks.js into its palette view. How each figure is observed is
# described in bench/whole_process/probe.cpp.
#   bench/whole_process.sh [--rounds N] [--settle SECONDS] [--shell PROGRAM] [--out FOLDER]
# Defaults: 7 rounds, 5 s, the shell of the build; --shell measures another build of it (its
# palette rows the page-test program of that build). The summary is kept in FOLDER/summary.txt
# and every round's figures beside it in FOLDER/rounds.txt, one line per program and round
# (default FOLDER: bench-results/whole_process-<date and time> in the build folder). The load
# average is printed at the start and the end: figures from a busy machine spread wide.
# Needs a build (scripts/build); scripts/test does not run it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
rounds=7
settle=5
shell=$build/src/kestrova
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --shell) shell=$(realpath "$2"); shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "whole_process: unknown option $1" >&2; exit 2 ;;
  esac
done

floor=$build/bench/whole_process/whole_process_floor
probe=$build/bench/whole_process/whole_process_probe
keyring_read=$build/bench/whole_process/whole_process_keyring
server=$build/tests/workspace/kestrova-workspace
page=$root/tests/workspace/page
page_probe=$(dirname "$shell")/../tests/e2e/kestrova_page_probe
for bin in "$shell" "$floor" "$probe" "$keyring_read" "$server" "$page_probe"; do
  [ -x "$bin" ] || { echo "whole_process: $bin is missing; run scripts/build first" >&2; exit 1; }
done
[ -d "$page/node_modules/pocketbase" ] || { echo "whole_process: run scripts/build first (page modules)" >&2; exit 1; }

# Everything runs on a display, a session bus and a keyring of its own, with a throw-away home,
# so that neither the developer's desktop nor their keyring takes part.
if [ -z "${KESTROVA_WHOLE_PROCESS_INSIDE:-}" ]; then
  [ -n "$out" ] || out=$build/bench-results/whole_process-$(date +%Y%m%d-%H%M%S)
  mkdir -p "$out"
  work=$(mktemp -d /tmp/kestrova-whole-process.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    KESTROVA_WHOLE_PROCESS_INSIDE="$work" HOME="$work/home" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --rounds "$rounds" --settle "$settle" --shell "$shell" \
    --out "$out" 2> "$work/session.log" || { status=$?; cat "$work/session.log" >&2; exit "$status"; }
  exit
fi
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
load_at_start=$(load_average)
echo "whole_process: load average $load_at_start (1, 5, 15 min) on $(nproc) processors at the start"
work=$KESTROVA_WHOLE_PROCESS_INSIDE
eval "$(echo -n bench | gnome-keyring-daemon --unlock --components=secrets | sed 's/^/export /')"

# The workspace page with one addition: on load it stamps the moment with a request the
# workspace logs, so the load is timed by the page itself.
copy=$work/page
mkdir -p "$copy"
cp -r "$page/public" "$copy/public"
ln -s "$page/node_modules" "$copy/node_modules"
marker='<script>addEventListener("load", () => fetch("/__bench/loaded?at=" + (performance.timeOrigin + performance.now()).toFixed(1)));</script>'
sed -i "s|<head>|<head>\n  $marker|" "$copy/public/index.html"

"$server" serve --port 0 --control --data "$work/workspace" --page "$copy" > "$work/workspace.out" 2> "$work/workspace.err" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  grep -q '^listening ' "$work/workspace.out" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/workspace.err" >&2; exit 1; }
  sleep 0.1
done
url=$(sed -n 's/^listening //p' "$work/workspace.out" | head -n1)
[ -n "$url" ] || { echo "whole_process: the workspace did not start" >&2; exit 1; }

# The palette marks: typed "party", the seeded card "Plan the launch party" is the awaited row.
typed=party
expected='Plan the launch party'
debounce_ms=220
marks=$(sed -e "s|__WORKSPACE__|$url|" -e "s|__EXPECTED__|$expected|" -e "s|__DEBOUNCE_MS__|$debounce_ms|" \
  "$root/bench/whole_process/palette_marks.js" | tr '\n' ' ')
# The floor's palette page: a text field and the marks.
printf '<!doctype html>\n<html><head><meta charset="utf-8"><title>Kestrova</title></head>\n<body><input type="text" placeholder="Search"><script>%s</script></body></html>\n' \
  "$marks" > "$copy/public/bench-field.html"

# The palette opens only with a stored session. The shell's rounds start signed out, as the
# floor's page is, and the probe stores the demo user's session after the memory is measured,
# just before it presses the shortcut.
token=$(curl -sf -H 'Content-Type: application/json' \
  -d '{"identity":"demo@kestrova.test","password":"kestrova-demo"}' \
  "$url/api/collections/users/auth-with-password" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "whole_process: could not sign in to the workspace" >&2; exit 1; }
keyring_item=(service com.kestrova.desktop account workspace-token)
store_session="printf %s '$token' | secret-tool store --label=workspace-token.com.kestrova.desktop ${keyring_item[*]}"

shortcut=alt+space          # the shell's default shortcut
floor_shortcut='<Alt>space'  # the same in GTK's form, for the floor

# run NAME ROUND PROBE-ARGS... -- PROGRAM...: one probe round in a fresh home; its line, after
# the round's number, is appended to $work/NAME.txt.
run() {
  local name=$1 round=$2
  shift 2
  local home=$work/rounds/$name-$round
  mkdir -p "$home/.config/com.kestrova.desktop" "$home/.local/share" "$home/.cache"
  printf '{\n  "workspace_url": "%s"\n}' "$url" > "$home/.config/com.kestrova.desktop/config.json"
  local line
  if ! line=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
      XDG_CACHE_HOME=$home/.cache "$probe" --workspace "$url" --settle "$settle" "$@" 2> "$home/stderr"); then
    echo "whole_process: $name round $round failed:" >&2
    cat "$home/stderr" >&2
    exit 1
  fi
  echo "round=$round $line" >> "$work/$name.txt"
  rm -rf "$home"
}

# The palette rounds settle only as long as it takes the hidden palette page to load.
palette_settle=2
floor_round() { run floor "$1" -- "$floor" "$url"; }
# The floor with the hidden second window and its page, as the palette rounds use it, measured
# like the shell's rounds: for the memory rows.
floor_two_round() { run floor_two "$1" -- "$floor" "$url" --palette "$floor_shortcut" "$url/bench-field.html"; }
shell_round() { run kestrova "$1" -- "$shell"; }
floor_palette_round() {
  run floor_palette "$1" --settle "$palette_settle" --shortcut "$shortcut" \
    -- "$floor" "$url" --palette "$floor_shortcut" "$url/bench-field.html"
}
shell_palette_round() {
  secret-tool clear "${keyring_item[@]}" 2>/dev/null || true
  run kestrova_palette "$1" --settle "$palette_settle" --shortcut "$shortcut" --before-shortcut "$store_session" \
    --input "palette"$'\t'"$marks" --type "$typed" -- "$page_probe"
  # The session the palette round stored is still there to be read.
  local line
  line=$("$keyring_read" "$url") || { echo "whole_process: round $1: the keyring read failed" >&2; exit 1; }
  echo "round=$1 $line" >> "$work/keyring.txt"
}

# One round of each first, not counted: it fills the page cache.
echo "whole_process: workspace at $url; warm-up round"
floor_round 0
shell_round 0
floor_two_round 0
floor_palette_round 0
shell_palette_round 0
rm -f "$work"/*.txt

for round in $(seq 1 "$rounds"); do
  echo "whole_process: round $round of $rounds"
  # Alternate which goes first, so a drift of the machine falls on both alike.
  if [ $((round % 2)) -eq 1 ]; then
    floor_round "$round"
    shell_round "$round"
    floor_two_round "$round"
    floor_palette_round "$round"
    shell_palette_round "$round"
  else
    shell_round "$round"
    floor_two_round "$round"
    floor_round "$round"
    shell_palette_round "$round"
    floor_palette_round "$round"
  fi
done

# The palette rows' floor with one keyring read added, round by round: the floor's showing plus
# the fresh read, and its showing once hidden plus the kept read.
paste -d' ' "$work/floor_palette.txt" "$work/keyring.txt" | awk '{
  for (i = 1; i <= NF; i++) { split($i, pair, "="); v[pair[1]] = pair[2] }
  first = v["palette_ms"] ~ /^[0-9.]+$/ ? sprintf("%.1f", v["palette_ms"] + v["keyring_fresh_ms"]) : "none"
  again = v["palette_again_ms"] ~ /^[0-9.]+$/ ? sprintf("%.1f", v["palette_again_ms"] + v["keyring_kept_ms"]) : "none"
  printf "round=%s palette_ms=%s palette_again_ms=%s\n", v["round"], first, again }' > "$work/floor_palette_read.txt"

# values NAME FIELD: the field's numbers from every round, sorted.
values() { sed -n "s/.*\\b$2=\\([0-9.][0-9.]*\\).*/\\1/p" "$work/$1.txt" | sort -g; }
# stats NAME FIELD: "min median max".
stats() {
  values "$1" "$2" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - -"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f\n", v[1], m, v[NR] }'
}
row() {
  local label=$1 field=$2 floor_name=${3:-floor} shell_name=${4:-kestrova}
  read -r fmin fmed fmax <<< "$(stats "$floor_name" "$field")"
  read -r smin smed smax <<< "$(stats "$shell_name" "$field")"
  awk -v l="$label" -v a="$fmin" -v b="$fmed" -v c="$fmax" -v d="$smin" -v e="$smed" -v f="$smax" 'BEGIN {
    ratio = (b > 0 && e != "-") ? sprintf("%.2f", e / b) : "-"
    printf "%-36s %8s %8s %8s   %8s %8s %8s   %6s\n", l, a, b, c, d, e, f, ratio }'
}
# shell_row LABEL NAME FIELD: a figure of the shell's alone.
shell_row() {
  read -r smin smed smax <<< "$(stats "$2" "$3")"
  printf "%-36s %8s %8s %8s   %8s %8s %8s   %6s\n" "$1" - - - "$smin" "$smed" "$smax" -
}

{
echo
echo "Whole-process benchmark: $rounds rounds under Xvfb, interleaved, fresh profile each; settle ${settle} s"
echo "Load average (1, 5, 15 min) on $(nproc) processors: $load_at_start at the start, $(load_average) at the end"
printf "%-36s %26s   %26s   %6s\n" "" "floor: min median max" "kestrova: min median max" "ratio"
row "start -> window mapped (ms)" mapped_ms
row "start -> workspace page loaded (ms)" loaded_ms
row "PSS of the process tree (MiB)" pss_tree_mib
row "  floor with a hidden second page" pss_tree_mib floor_two
row "PSS of the program alone (MiB)" pss_own_mib
row "  floor with a hidden second page" pss_own_mib floor_two
row "threads of the program" threads
row "  floor with a hidden second page" threads floor_two
others=$(cat "$work"/*.txt | sed -n 's/.*other_webkit=\([0-9]*\).*/\1/p' | sort -n | tail -n1)
if [ "${others:-0}" -gt 0 ]; then
  echo "  (up to $others other WebKit processes ran on the machine meanwhile; they share library pages,"
  echo "   which lowers every PSS figure, so compare PSS only within one run)"
fi
row "shortcut -> palette in field (ms)" palette_ms floor_palette kestrova_palette
row "  again, once hidden (ms)" palette_again_ms floor_palette kestrova_palette
shell_row "keyring read, fresh connection (ms)" keyring keyring_fresh_ms
shell_row "keyring read, kept connection (ms)" keyring keyring_kept_ms
row "first showing, floor + fresh read" palette_ms floor_palette_read kestrova_palette
row "  again, floor + kept read" palette_again_ms floor_palette_read kestrova_palette
echo "  (the floor's column: its showing plus the shell's keyring read of the same round)"
if grep -q 'palette_\(again_\)\{0,1\}ms=[nu]' "$work/kestrova_palette.txt"; then
  echo "  (in some rounds the palette did not show, or its field never took the focus)"
fi
row "keystroke -> results drawn (ms)" results_ms floor_palette kestrova_palette
row "  search start -> results drawn (ms)" searched_ms floor_palette kestrova_palette
echo "  (\"$typed\" typed into the shell's palette -> the frame with \"$expected\" drawn, less the"
echo "   ${debounce_ms} ms debounce; and from its search's start; the floor has no search)"
echo
echo "The palette page's JavaScript and CSS (ui/dist, the files its index.html loads):"
node "$root/bench/whole_process/page_size.mjs" "$root/ui/dist"
} | tee "$out/summary.txt"

# Every round's figures, for the tail the summary's three numbers cannot show.
for name in floor kestrova floor_two floor_palette kestrova_palette keyring; do
  sed "s/^\(round=[0-9]*\) /\1 program=$name /" "$work/$name.txt"
done | sort -t= -k2,2n -s > "$out/rounds.txt"
echo "whole_process: summary and per-round figures in $out"
