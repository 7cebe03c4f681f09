#!/usr/bin/env bash
# Runs the Windows build under Wine against the Linux simulator (make windows-test; make test
# runs it too). Headless, in a fresh WINEPREFIX inside the Windows build tree, WINEDEBUG=-all.
#
#   1. the test programs (.exe): protocol, USB link on the virtual HID device, network link
#      and its fault scenarios, two connections at once, the Win32 waits, and the links
#      against the Linux simulator over TCP and a COM port mapped to its pseudo-terminal;
#   2. mq5830ctl.exe over TCP and over that COM port: status, switch, monitor, --json, and
#      its exit codes when nothing answers, for bad ports and for a simulator that dies;
#   3. the fault table: each fault scenario of the Linux simulator, over TCP and COM, gives
#      the exit status the tool gives on Linux;
#   4. mq5830-sim.exe serving the Linux tool over TCP.
#
# A check that fails, or a run that passes no check at all, fails the script.
# Usage: scripts/windows-test.sh LINUX_BUILD WINDOWS_BUILD
set -uo pipefail

LINUX_BUILD=$(cd "${1:-build}" && pwd)
WIN_BUILD=$(cd "${2:-build-windows}" && pwd)
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
SIM="$LINUX_BUILD/tools/mq5830-sim/mq5830-sim"
LINUX_CTL="$LINUX_BUILD/tools/mq5830ctl/mq5830ctl"
CTL="$WIN_BUILD/tools/mq5830ctl/mq5830ctl.exe"
WIN_SIM="$WIN_BUILD/tools/mq5830-sim/mq5830-sim.exe"
TESTS="$WIN_BUILD/tests/platform/win32"
EXE_TIMEOUT=600  # one test program, at most
RUN_TIMEOUT=120  # one run of a tool, at most

export WINEPREFIX="$WIN_BUILD/wineprefix-test"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs; no menu builder, which would write the prefix's menu
# entries and icons into the real home (~/.local/share/applications, ~/.config/menus).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
WORK="$WIN_BUILD/windows-test"

passed=0
failed=0
failures=()
pids=()

pass() { passed=$((passed + $1)); }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "FAIL: $1" >&2; }

# The run's own shell: bash runs an inherited EXIT trap in a subshell that a signal ends (a
# background `( ... ) &` killed early), and that subshell must not end the run's simulators
# and Wine server under the steps still running.
MAIN_SHELL=$BASHPID
cleanup() {
  [[ $BASHPID -eq $MAIN_SHELL ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  "$WINESERVER" -k 2>/dev/null || true  # this prefix's server only
}
trap cleanup EXIT

for f in "$SIM" "$LINUX_CTL" "$CTL" "$WIN_SIM"; do
  [[ -x "$f" ]] || { echo "windows-test: $f is missing (make build windows)" >&2; exit 1; }
done

rm -rf "$WINEPREFIX" "$WORK"
mkdir -p "$WORK"
echo "windows-test: a fresh Wine prefix in $WINEPREFIX"
"$WINE" wineboot --init >"$WORK/wineboot.log" 2>&1 || { echo "windows-test: wineboot failed" >&2; exit 1; }
"$WINESERVER" -w
# One Wine server (and its mount manager) for the whole run: a server that ends between two
# programs restarts the mount manager, which rescans the prefix's serial ports while the
# next program opens one.
# Its own output goes to the run's log: the objects it still holds when it ends, and the
# same list whenever it gets a SIGHUP. The server is a session leader, so the first serial
# port it opens, a simulator's pseudo-terminal, becomes its controlling terminal, and that
# simulator's end hangs the terminal up: the server lists its objects and goes on.
"$WINESERVER" -p >"$WORK/wineserver.log" 2>&1

# The pid of the server that serves this prefix, found by its folder (the server works in
# .../server-DEV-INODE of the prefix); empty when none runs.
prefix_server_pid() {
  local dir p
  dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for p in $(pgrep -x wineserver64; pgrep -x wineserver); do
    [[ "$(readlink "/proc/$p/cwd" 2>/dev/null)" == */"$dir" ]] && { echo "$p"; return; }
  done
}
SERVER_PID=$(prefix_server_pid)
[[ -n "$SERVER_PID" ]] || { echo "windows-test: the Wine server did not start" >&2; exit 1; }
# server_still_up STEP: the run's server is the one started above. A server that has gone
# would be started afresh by the next program, which then meets a server still shutting
# down: that is reported as a failure of the step before, never retried, and a new
# persistent server serves the steps after it.
server_still_up() {
  if [[ "$(prefix_server_pid)" != "$SERVER_PID" ]]; then
    fail "the Wine server of this run (pid $SERVER_PID) ended before $1 ($WORK/wineserver.log)"
    "$WINESERVER" -w
    "$WINESERVER" -p >>"$WORK/wineserver.log" 2>&1
    SERVER_PID=$(prefix_server_pid)
  fi
}

# start_sim NAME ARGS...: a Linux simulator on a free TCP port and a pseudo-terminal; sets
# SIM_PORT and SIM_PTY (empty without --pty).
start_sim() {
  local name=$1; shift
  local out="$WORK/sim-$name.out"
  "$SIM" "$@" >"$out" 2>&1 &
  pids+=($!)
  SIM_PID=$!
  SIM_PORT=""; SIM_PTY=""
  for _ in $(seq 100); do
    grep -q '^scenario:' "$out" && break
    sleep 0.05
  done
  SIM_PORT=$(sed -n 's/^tcp port: //p' "$out")
  SIM_PTY=$(sed -n 's/^pty: //p' "$out")
}

# map_com N PTY: COMn of the prefix opens the pseudo-terminal.
map_com() { ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"; }

# --- 1. the test programs ---------------------------------------------------------------
start_sim main --tcp 0 --pty
MAIN_PORT=$SIM_PORT
map_com 12 "$SIM_PTY"  # above COM9: only the \\.\ form opens it

run_exe() {
  local name=$1; shift
  local log="$WORK/$name.log"
  echo "windows-test: $name.exe $*"
  (cd "$TESTS" && MQ5830_SIM_TCP_PORT=$MAIN_PORT MQ5830_SIM_COM=COM12 \
     timeout $EXE_TIMEOUT "$WINE" "$name.exe" "$@") >"$log" 2>&1
  local rc=$?
  local count
  count=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log" | tr -d '\r' | tail -1)
  if [[ $rc -ne 0 || -z "$count" || "$count" -eq 0 ]]; then
    grep -E '^\[  FAILED|Failure|error' "$log" | head -20 >&2
    fail "$name.exe (exit $rc, ${count:-no} tests passed; $log)"
  else
    pass "$count"
    echo "  $count passed"
  fi
}

run_exe protocol_tests
run_exe win32_seams_tests
run_exe usb_link_tests
run_exe net_sim_tests
run_exe connections_tests '--gtest_filter=-*Serial*'
run_exe links_sim_tests

# --- 2. mq5830ctl.exe over TCP and COM --------------------------------------------------
# check NAME EXPECTED_EXIT PATTERN -- COMMAND...: the command exits with EXPECTED_EXIT and
# its output (stdout and stderr) matches the extended regular expression PATTERN.
check() {
  local name=$1 want=$2 pattern=$3; shift 4
  local out="$WORK/ctl-${name//[^A-Za-z0-9_-]/_}.out"
  timeout $RUN_TIMEOUT "$@" >"$out" 2>&1
  local rc=$?
  tr -d '\r' <"$out" >"$out.txt"
  if [[ $rc -ne $want ]]; then
    fail "$name: exit $rc, expected $want ($out)"
  elif [[ -n "$pattern" ]] && ! grep -Eq -- "$pattern" "$out.txt"; then
    fail "$name: output does not match /$pattern/ ($out)"
  else
    pass 1
  fi
}

server_still_up "mq5830ctl.exe's checks"
echo "windows-test: mq5830ctl.exe"
TCP="--tcp=127.0.0.1:$MAIN_PORT"
check "status over TCP" 0 '^link: tcp$' -- "$WINE" "$CTL" $TCP status
check "switch b over TCP, JSON" 0 '"routing":"B->C".*"link":"tcp".*"result":"(switched|unchanged)"' -- \
  "$WINE" "$CTL" $TCP switch b --json
check "status over COM12 sees the switch" 0 '^routing: B->C$' -- "$WINE" "$CTL" --serial COM12 status
check "switch a over COM12" 0 '^result: switched$' -- "$WINE" "$CTL" --serial COM12 switch a
check "status over TCP, JSON, after the COM switch" 0 '^\{"routing":"A->C".*"link":"tcp"\}$' -- \
  "$WINE" "$CTL" status "$TCP" --json
check "status over \\\\.\\COM12" 0 '^link: serial$' -- "$WINE" "$CTL" --serial '\\.\COM12' status
check "monitor over TCP" 0 '"event":"frame","dir":"device->pc"' -- \
  "$WINE" "$CTL" $TCP monitor --seconds 2 --json
check "monitor over COM12" 0 '^ *[0-9.]+ DEV->PC 53' -- "$WINE" "$CTL" --serial COM12 monitor --seconds 2
check "bad command line" 2 'Try' -- "$WINE" "$CTL" status --no-such-option
check "nothing listens" 3 'Connection refused' -- "$WINE" "$CTL" -v --tcp 127.0.0.1:9 status
check "absent COM port" 3 'Unable to Open COM-Port' -- "$WINE" "$CTL" --serial COM97 status
check "a path for a port name" 3 'is not a serial port' -- "$WINE" "$CTL" --serial 'C:\temp\COM3' status
check "no USB switcher" 3 '0483:5750' -- "$WINE" "$CTL" --usb status

# The port listing: SetupAPI's ports, then the registry's SERIALCOMM, where Wine lists the
# ports it knows; a port of a USB driver's device name is flagged as USB.
"$WINE" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\USBSER000' /t REG_SZ /d COM12 /f \
  >"$WORK/reg-add.out" 2>&1 || fail "reg add SERIALCOMM"
check "list-ports lists the registry's ports" 0 '"label":"COM12","port":"COM12","path":"[^"]*COM12","usb":true' -- \
  "$WINE" "$CTL" list-ports --json

# A port that a monitor holds is refused to a second run, as on Linux.
"$WINE" "$CTL" --serial COM12 monitor --seconds 15 >"$WORK/ctl-holder.out" 2>&1 &
holder=$!
for _ in $(seq 600); do grep -q 'DEV->PC' "$WORK/ctl-holder.out" 2>/dev/null && break; sleep 0.1; done
check "taken COM port" 3 'COM12: Access (is )?denied' -- "$WINE" "$CTL" --serial COM12 status
wait $holder || fail "the monitor holding COM12 failed"

# A listener that never answers: no answer (8), after the link's own time-outs.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
conns = []
while True:
    c, _ = s.accept(); conns.append(c)
' >"$WORK/silent-listener.port" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$WORK/silent-listener.port" ]] && break; sleep 0.05; done
check "a listener that never answers" 8 'No answer' -- \
  "$WINE" "$CTL" --tcp "127.0.0.1:$(cat "$WORK/silent-listener.port")" status

# A connect that nobody answers (a listener whose queue is full drops the handshake): the
# tool gives up after the link's connect time-out (3 s), with "cannot open" (3).
python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(0)
fill = []
for _ in range(3):
    c = socket.socket(); c.setblocking(False)
    try: c.connect(s.getsockname())
    except BlockingIOError: pass
    fill.append(c)
print(s.getsockname()[1], flush=True)
time.sleep(600)
' >"$WORK/full-listener.port" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$WORK/full-listener.port" ]] && break; sleep 0.05; done
t0=$(date +%s%N)
check "a connect nobody answers" 3 'connect time-out' -- \
  "$WINE" "$CTL" -v --tcp "127.0.0.1:$(cat "$WORK/full-listener.port")" status
elapsed_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
if (( elapsed_ms >= 2900 && elapsed_ms < 15000 )); then pass 1; else fail "the connect gave up after $elapsed_ms ms, not after its 3 s time-out"; fi

# The simulator dies in the middle of a monitor: the tool ends with "link broke" (7) over
# both links, well inside the time it would take to hang.
start_sim dies --tcp 0 --pty
map_com 13 "$SIM_PTY"
dying=$SIM_PID
# Each monitor is bounded by timeout (status 124), well past the time a hang would need.
timeout 60 "$WINE" "$CTL" --tcp "127.0.0.1:$SIM_PORT" monitor >"$WORK/ctl-dies-tcp.out" 2>&1 &
mon_tcp=$!
timeout 60 "$WINE" "$CTL" --serial COM13 monitor >"$WORK/ctl-dies-com.out" 2>&1 &
mon_com=$!
# Both monitors are under way (the device has answered each) before the simulator goes.
for _ in $(seq 600); do
  grep -q 'DEV->PC' "$WORK/ctl-dies-tcp.out" 2>/dev/null && grep -q 'DEV->PC' "$WORK/ctl-dies-com.out" 2>/dev/null && break
  sleep 0.1
done
kill "$dying"
for m in "tcp:$mon_tcp" "com:$mon_com"; do
  pid=${m#*:}
  wait "$pid"; rc=$?
  if [[ $rc -eq 7 ]]; then pass 1; else fail "simulator died under a ${m%%:*} monitor: exit $rc, expected 7"; fi
done

# --- 3. the fault table over TCP and COM ------------------------------------------------
# scenario, the exit status of "switch b" on Linux (docs: 0 ok, 4 version refused, 5 tag
# missing, 6 slave, 8 no answer). Each row runs against its own simulator.
server_still_up "the fault table"
echo "windows-test: the fault table"
FAULTS=(
  "normal 0" "garbage 0" "split 0" "slow 0" "wrong-seq 0" "front-panel 0"
  "silent 8" "silent-after 8" "refuse 8" "bad-checksum 8" "bad-trailer 8" "wrong-echo 8"
  "wrong-link 8" "long-length 8"
  "version-low 4" "version-high 4" "foreign-tag 5" "slave 6"
)
# A few rows at a time: on a shared machine, dozens of Wine processes at once would starve
# the links' own pacing and turn a working row into "no answer".
FAULT_BATCH=6
com=20
run_fault_batch() {
  local j scenario want link out pid rc
  for j in "${jobs_[@]}"; do
    IFS='|' read -r scenario want link out pid <<<"$j"
    wait "$pid"
    rc=$(cat "$out.rc" 2>/dev/null || echo none)
    if [[ "$rc" == "$want" ]]; then pass 1; else fail "fault $scenario over ${link%%=*}: exit $rc, expected $want ($out)"; fi
  done
  jobs_=()
}
jobs_=()
rows=0
for row in "${FAULTS[@]}"; do
  read -r scenario want <<<"$row"
  start_sim "fault-$scenario" --tcp 0 --pty --scenario "$scenario"
  map_com $com "$SIM_PTY"
  for link in "--tcp=127.0.0.1:$SIM_PORT" "--serial=COM$com"; do
    out="$WORK/fault-$scenario-${link%%=*}.out"
    ( timeout $RUN_TIMEOUT "$WINE" "$CTL" "$link" switch b >"$out" 2>&1; echo $? >"$out.rc" ) &
    jobs_+=("$scenario|$want|$link|$out|$!")
  done
  com=$((com + 1))
  rows=$((rows + 1))
  if (( rows % FAULT_BATCH == 0 )); then
    run_fault_batch
    server_still_up "row $((rows + 1)) of the fault table"
  fi
done
run_fault_batch

# --- 4. mq5830-sim.exe, driven by the Linux tool ----------------------------------------
server_still_up "mq5830-sim.exe's checks"
echo "windows-test: mq5830-sim.exe"
"$WINE" "$WIN_SIM" --tcp 0 >"$WORK/win-sim.out" 2>&1 &
win_sim=$!
pids+=($win_sim)
for _ in $(seq 200); do grep -q '^tcp port:' "$WORK/win-sim.out" && break; sleep 0.05; done
WIN_SIM_PORT=$(sed -n 's/^tcp port: //p' "$WORK/win-sim.out" | tr -d '\r')
if [[ -z "$WIN_SIM_PORT" ]]; then
  fail "mq5830-sim.exe did not start ($WORK/win-sim.out)"
else
  check "mq5830-sim.exe serves switch b" 0 '^result: switched$' -- "$LINUX_CTL" --tcp "127.0.0.1:$WIN_SIM_PORT" switch b
  check "mq5830-sim.exe keeps the routing" 0 '^routing: B->C$' -- "$LINUX_CTL" --tcp "127.0.0.1:$WIN_SIM_PORT" status
fi
check "mq5830-sim.exe refuses --pty" 2 'Linux-only' -- "$WINE" "$WIN_SIM" --pty
server_still_up "the end of the run"

# --- 5. mq5830ctl.exe: a failed write of its output, and a silent COM device ------------
# (kept together in this block: the output and the COM port's input wait of the tool)
echo "windows-test: mq5830ctl.exe output failures and a silent COM device"
start_sim output --tcp 0
OUT_PORT=$SIM_PORT
OUT_SIM_PID=$SIM_PID
# A full disk: status 1 and the reason, for a result and for the help text.
check "status > /dev/full" 1 'cannot write the output' -- \
  bash -c '"$@" >/dev/full' _ "$WINE" "$CTL" "--tcp=127.0.0.1:$OUT_PORT" status
check "--help > /dev/full" 1 'cannot write the output' -- bash -c '"$@" >/dev/full' _ "$WINE" "$CTL" --help
# A real pipe whose reader stops after three lines: monitor ends at once (well before its
# --seconds) with status 1, and lets the switcher go.
t0=$(date +%s%N)
timeout $RUN_TIMEOUT "$WINE" "$CTL" "--tcp=127.0.0.1:$OUT_PORT" monitor --seconds 60 \
  2>"$WORK/ctl-pipe.err" | head -n 3 >"$WORK/ctl-pipe.out"
pipe_rc=${PIPESTATUS[0]}
elapsed_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
if [[ $pipe_rc -eq 1 ]] && (( elapsed_ms < 30000 )) && grep -q 'cannot write the output' "$WORK/ctl-pipe.err"; then
  pass 1
else
  fail "monitor | head -n 3: exit $pipe_rc after $elapsed_ms ms, expected 1 well before 60 s ($WORK/ctl-pipe.err)"
fi
check "the switcher is free after the pipe closed" 0 '^link: tcp$' -- "$WINE" "$CTL" "--tcp=127.0.0.1:$OUT_PORT" status
kill "$OUT_SIM_PID" 2>/dev/null

# A device that answers the connection sequence and then falls silent: the COM link gives up
# when the Linux link does (its last re-sent frame at the same time after the start, within
# 2.5 s), not later because the port's empty reads count as input.
last_frame_ms() { tr -d '\r' <"$1" | sed -n 's/^ *\([0-9]*\)\.\([0-9]*\) PC->DEV.*/\1\2/p' | tail -1 | sed 's/^0*//'; }
start_sim silent-linux --pty --scenario silent-after
check "a device falling silent, Linux serial" 8 'No answer' -- "$LINUX_CTL" --serial "$SIM_PTY" monitor
linux_last=$(last_frame_ms "$WORK/ctl-a_device_falling_silent__Linux_serial.out")
kill "$SIM_PID" 2>/dev/null
start_sim silent-com --pty --scenario silent-after
map_com 41 "$SIM_PTY"
check "a device falling silent, COM41" 8 'No answer' -- "$WINE" "$CTL" --serial COM41 monitor
com_last=$(last_frame_ms "$WORK/ctl-a_device_falling_silent__COM41.out")
kill "$SIM_PID" 2>/dev/null
if [[ -n "$linux_last" && -n "$com_last" ]] && (( com_last <= linux_last + 2500 )); then
  pass 1
else
  fail "a silent COM device: last frame at ${com_last:-?} ms, on Linux at ${linux_last:-?} ms"
fi
# --- end of 5 ---------------------------------------------------------------------------

echo "windows-test: $passed passed, $failed failed"
if [[ $failed -ne 0 ]]; then
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
[[ $passed -gt 0 ]] || { echo "windows-test: no test ran" >&2; exit 1; }
