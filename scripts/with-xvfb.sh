#!/usr/bin/env bash
# Runs a command on a virtual display of its own and ends the display with it:
#   scripts/with-xvfb.sh [-s 'XVFB OPTIONS'] COMMAND [ARGS...]
# Xvfb chooses the display number itself (-displayfd): it takes the first number whose lock
# it can create, so it never lands on a display that exists, and runs started at the same
# moment (a parallel test suite, two checkouts on one machine) never share one. xvfb-run -a
# guesses a number from the lock files instead, and two runs can guess the same.
# The command's exit status is the script's; 1 when the display does not start.
set -uo pipefail

XVFB_OPTS="-screen 0 1024x768x24"
if [[ "${1:-}" == "-s" ]]; then
  XVFB_OPTS=$2
  shift 2
fi
[[ $# -gt 0 ]] || { echo "usage: with-xvfb.sh [-s 'XVFB OPTIONS'] COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb_pid=""
cmd_pid=""
# Only this script's own shell ends the display: bash may run an inherited EXIT trap in a
# child that a signal ends before it runs the command.
main_shell=$BASHPID
cleanup() {
  [[ $BASHPID -eq $main_shell ]] || return 0
  if [[ -n "$cmd_pid" ]]; then
    kill "$cmd_pid" 2>/dev/null
    wait "$cmd_pid" 2>/dev/null
  fi
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$work/displayfd"
# shellcheck disable=SC2086  # the options are words for Xvfb
Xvfb -displayfd 3 $XVFB_OPTS -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
# The server writes its number once it listens; reading the pipe blocks until then, and
# ends empty if the server dies first.
display=$(head -n 1 <"$work/displayfd")
if [[ -z "$display" ]]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# In the background, so that a TERM or an INT sent to this script ends the command and the
# display at once (bash runs a trap only between foreground commands).
DISPLAY=":$display" "$@" &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=""
exit "$status"
