#!/usr/bin/env bash
# A later start's hand-over against its floor: the time from starting the program while a copy
# runs to its exit, next to the time `gdbus call` takes to call the same method of the running
# copy with the same command line and working folder (the least any process that hands a start
# over on the session bus can take). The running copy is the real program under a private Xvfb
# and session bus, with a throw-away home; the later starts run without a display, as they need
# none. The two are interleaved round by round, each going first in every other round, so a
# drift of the machine falls on both alike; printed per side (min / median / max in ms) with
# the ratio of the medians, and the load average at the start and the end.
#   bench/later_start.sh [--rounds N] [--shell PROGRAM]
# Defaults: 50 rounds, the shell of the build. Needs a build (scripts/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
rounds=50
shell=$build/src/kestrova
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --shell) shell=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "later_start: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$shell" ] || { echo "later_start: $shell is missing; run scripts/build first" >&2; exit 1; }

if [ -z "${KESTROVA_LATER_START_INSIDE:-}" ]; then
  work=$(mktemp -d /tmp/kestrova-later-start.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    KESTROVA_LATER_START_INSIDE="$work" HOME="$work/home" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" --rounds "$rounds" --shell "$shell" \
    2> "$work/session.log" || { status=$?; cat "$work/session.log" >&2; exit "$status"; }
  exit
fi
work=$KESTROVA_LATER_START_INSIDE
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
load_at_start=$(load_average)
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

name=com.kestrova.desktop
path=/com/kestrova/desktop
owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null | grep -q true
}

"$shell" > "$work/first.out" 2> "$work/first.err" &
first=$!
trap 'kill "$first" 2>/dev/null; wait "$first" 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do
  owned && break
  kill -0 "$first" 2>/dev/null || { cat "$work/first.err" >&2; exit 1; }
  sleep 0.1
done
owned || { echo "later_start: the first copy never took its name" >&2; exit 1; }
# Let its start-up settle so that it answers at its usual pace.
sleep 3

# The same command line both ways: the program's path and one argument that is no link, which
# the running copy answers by showing its main window.
argument=--bench-later-start
folder=$(pwd)
bytes() { printf '%s' "$1" | od -An -v -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /, /g'; }
arguments="[[$(bytes "$shell")], [$(bytes "$argument")]]"
working="[$(bytes "$folder")]"

now_ns() { date +%s%N; }
: > "$work/shell.txt"
: > "$work/floor.txt"
shell_start() {
  local started
  started=$(now_ns)
  env -u DISPLAY "$shell" "$argument" || { echo "later_start: round $1: the later start ended $?" >&2; exit 1; }
  echo $(( ($(now_ns) - started) / 1000 )) >> "$work/shell.txt"
}
floor_call() {
  local started
  started=$(now_ns)
  env -u DISPLAY gdbus call --session --dest "$name" --object-path "$path" \
    --method "$name.SingleInstance.CommandLine" "$arguments" "$working" > /dev/null
  echo $(( ($(now_ns) - started) / 1000 )) >> "$work/floor.txt"
}
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    shell_start "$round"
    floor_call
  else
    floor_call
    shell_start "$round"
  fi
done

# min / median / max in ms of a file of microseconds.
summary() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f\n", v[1] / 1000, m / 1000, v[NR] / 1000 }'
}
read -r smin smed smax < <(summary "$work/shell.txt")
read -r fmin fmed fmax < <(summary "$work/floor.txt")
printf 'later start → exit, %d rounds (min / median / max ms)\n' "$rounds"
printf 'load average (1, 5, 15 min) on %s processors: %s at the start, %s at the end\n' "$(nproc)" "$load_at_start" \
  "$(load_average)"
printf '  kestrova     %8s %8s %8s\n' "$smin" "$smed" "$smax"
printf '  gdbus call   %8s %8s %8s\n' "$fmin" "$fmed" "$fmax"
awk -v s="$smed" -v f="$fmed" 'BEGIN { printf "  ratio of medians: %.2f (target <= 1.5)\n", s / f }'
