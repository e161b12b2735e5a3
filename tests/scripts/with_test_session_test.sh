#!/usr/bin/env bash
# scripts/with-test-session leaves nothing in the temporary folder however its command ends,
# and ends with its command's status.
set -uo pipefail
# Each run gets a process group of its own, which a background job without job control would
# not, and keeps SIGINT, which such a job would ignore.
set -m
session=$1
# Paths stay short: the keyring daemon puts a socket under the home, and a socket path longer
# than the system allows is cut short, which makes the socket somewhere else.
work=$(mktemp -d "${TMPDIR:-/tmp}/kss.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
runs=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Waits up to $2 tenths of a second for file $1 to hold something.
wait_for_file() {
  for _ in $(seq "$2"); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Runs the session as a job of its own with temporary folder $tmp, with `display` as
# DISPLAY (empty: the session starts its own), running `sh -c "$script"`; the script finds the
# file to report in as $marker. `ending` is how the run ends: "by itself", "ctrl+c" (SIGINT to
# the whole group, as a terminal sends it) or "term" (SIGTERM to the session script alone).
# Sets `status` to the session's exit status.
run_session() {
  local display=$1 ending=$2 script=$3
  runs=$((runs + 1))
  tmp=$work/$runs marker=$work/$runs.marker out=$work/$runs.out
  mkdir -p "$tmp"
  TMPDIR=$tmp DISPLAY=$display marker=$marker dbus-run-session -- "$session" sh -c "$script" \
    </dev/null >"$out" 2>&1 &
  local group=$!
  if [ "$ending" != "by itself" ]; then
    if ! wait_for_file "$marker" 300; then
      fail "$case_name: the command never started"
      kill -KILL -- -"$group" 2>/dev/null
    elif [ "$ending" = ctrl+c ]; then
      kill -INT -- -"$group"
    else
      kill -TERM "$(cut -d' ' -f2 "$marker")"
    fi
  fi
  wait "$group"
  status=$?
}

# The processes (not zombies) started with HOME $1 whose name begins with $2.
running_with_home() {
  local proc comm
  for proc in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$proc/comm" || continue
    [[ $comm == "$2"* ]] || continue
    [ "$(cut -d' ' -f3 "$proc/stat" 2>/dev/null)" = Z ] && continue
    tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "HOME=$1" && echo "${proc#/proc/}"
  done
}

# What the command saw as HOME is gone, the temporary folder holds nothing, and the session's
# keyring daemon does not run on.
check_nothing_left() {
  local home
  home=$(cut -d' ' -f1 "$marker" 2>/dev/null)
  case "$home" in
    "$tmp"/kestrova-test-home.*) ;;
    *) fail "$case_name: the command's home was '$home', not a fresh folder in $tmp" ;;
  esac
  # A run ended by a signal may still be tidying up when the group's leader is gone.
  for _ in $(seq 50); do
    [ -z "$(ls -A "$tmp")" ] && break
    sleep 0.1
  done
  if [ -n "$home" ] && [ -n "$(running_with_home "$home" gnome-keyring)" ]; then
    fail "$case_name: the keyring daemon runs on"
  fi
  if [ -n "$(ls -A "$tmp")" ]; then
    fail "$case_name: left behind: $(cd "$tmp" && find . | tr '\n' ' ')($(cat "$out"))"
  fi
}

# The command reports its home and its parent (the session script when DISPLAY is set), after
# checking that the home is there.
REPORT='test -d "$HOME/.local/share" && echo "$HOME $PPID" > "$marker"'

# name | DISPLAY | ending | command after reporting | expected status ("" when the ending decides)
while IFS='|' read -r case_name display ending rest expected; do
  run_session "$display" "$ending" "$REPORT && $rest"
  if [ -n "$expected" ] && [ "$status" != "$expected" ]; then
    fail "$case_name: ended with $status, expected $expected ($(cat "$out"))"
  fi
  check_nothing_left
  if [ "$ending" = term ] && [ ! -e "$marker.kept" ]; then
    fail "$case_name: the home went before the command ended"
  fi
done <<'CASES'
succeeds|:99|by itself|true|0
fails|:99|by itself|exit 3|3
ctrl_c|:99|ctrl+c|exec sleep 60|
answers_on_its_own_display||by itself|xdotool getdisplaygeometry >/dev/null && exit 4|4
ctrl_c_on_its_own_display||ctrl+c|exec sleep 60|
terminated_while_the_command_runs|:99|term|sleep 1 && test -d "$HOME/.local/share" && touch "$marker.kept"|143
CASES

exit $((failures > 0))
