#!/usr/bin/env bash
# The Win32 window under Wine on a virtual display (make windows-test; make test runs it too).
# In a fresh WINEPREFIX inside the Windows build tree, with Xvfb and Wine's virtual desktop,
# it runs the owner-drawn controls' tests on a real window, then starts mq5830-panel.exe and
# drives it from outside with panel-drive.exe (clicks by control id, then reads what the
# window shows), against the Linux simulator on 127.0.0.1:
#
#   the window starts; the command generator; the About box; Help without its document; a network connect turns its button and frame, fills the progress bar
#   and disables the other links; the switch changes the simulator's routing; a routing
#   changed at the unit's front panel turns the switch's face; disconnect, with the window
#   answering throughout the network close; the serial link over a COM port mapped to the
#   simulator's pseudo-terminal; a network connect nobody answers gives its message; the
#   kept IP address in the registry, shown at the next start; /RegServer ends at once; --simulate with its USB
#   device; screenshots of the window in both languages; and the installer: a silent
#   install, the installed programs run, the uninstall entry's publisher and size, an
#   uninstall refused while the panel runs, the uninstaller leaves only the kept settings,
#   and an install into C:\Tools\MQ5830 leaves no C:\Tools behind.
#
# A check that fails, or a run that passes no check at all, fails the script.
# Usage: scripts/windows-panel-test.sh LINUX_BUILD WINDOWS_BUILD
set -uo pipefail

LINUX_BUILD=$(cd "${1:-build}" && pwd)
WIN_BUILD=$(cd "${2:-build-windows}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
SIM="$LINUX_BUILD/tools/mq5830-sim/mq5830-sim"
PANEL="$WIN_BUILD/src/app/win32/mq5830-panel.exe"
DRIVE="$WIN_BUILD/tests/app/win32/panel-drive.exe"
RUN_TIMEOUT=120   # one drive of the window, at most
START_S=60        # the window appears within this (the first start builds Wine's font cache)
SHOTS="$WIN_BUILD/screenshots"
CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

export WINEPREFIX="$WIN_BUILD/wineprefix-panel"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs; no menu builder, which would write the prefix's menu
# entries and icons into the real home (~/.local/share/applications, ~/.config/menus).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY
WORK="$WIN_BUILD/windows-panel-test"

passed=0
failed=0
failures=()
pids=()
XVFB_PID=""

pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "FAIL: $1" >&2; }

# The run's own shell: bash runs an inherited EXIT trap in a subshell that a signal ends, and
# that subshell must not end the run's simulators, display and Wine server.
MAIN_SHELL=$BASHPID
cleanup() {
  [[ $BASHPID -eq $MAIN_SHELL ]] || return 0
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  "$WINESERVER" -k 2>/dev/null || true  # this prefix's server only
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
}
trap cleanup EXIT

for f in "$SIM" "$PANEL" "$DRIVE" "$WIN_BUILD/tests/controls/win32/owner_drawn_win32_tests.exe"; do
  [[ -x "$f" || -f "$f" ]] || { echo "windows-panel-test: $f is missing (make build windows)" >&2; exit 1; }
done

rm -rf "$WINEPREFIX" "$WORK"
mkdir -p "$WORK" "$SHOTS"

# A virtual display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.05; done
[[ -s "$WORK/display" ]] || { echo "windows-panel-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$WORK/display")"

echo "windows-panel-test: a fresh Wine prefix in $WINEPREFIX on display $DISPLAY"
"$WINE" wineboot --init >"$WORK/wineboot.log" 2>&1 || { echo "windows-panel-test: wineboot failed" >&2; exit 1; }
"$WINESERVER" -w
# Wine's own virtual desktop, so that windows get their title bars without a window manager;
# Arial drawn with a font that has the Chinese letters too (Wine has no Arial of its own).
reg() { "$WINE" reg add "$@" /f >>"$WORK/reg.log" 2>&1; }
reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600
if [[ -f "$CJK_FONT" ]]; then
  ln -sf "$CJK_FONT" "$WINEPREFIX/drive_c/windows/Fonts/"
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v Arial /d 'WenQuanYi Micro Hei'
fi
# The panel's settings in this prefix hold the loopback address before it first starts, so
# no click of this run can reach the built-in address, a real switcher's.
reg 'HKCU\Software\mq5830\mq5830-panel' /v link/ipAddress /d 127.0.0.1
"$WINESERVER" -w

# start_sim NAME ARGS...: a Linux simulator on a free TCP port (and a pseudo-terminal with
# --pty); sets SIM_PORT, SIM_PTY and SIM_OUT.
start_sim() {
  local name=$1; shift
  SIM_OUT="$WORK/sim-$name.out"
  "$SIM" "$@" >"$SIM_OUT" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^scenario:' "$SIM_OUT" && break
    sleep 0.05
  done
  SIM_PORT=$(sed -n 's/^tcp port: //p' "$SIM_OUT")
  SIM_PTY=$(sed -n 's/^pty: //p' "$SIM_OUT")
}

# start_panel NAME ARGS...: the window, in the background.
start_panel() {
  local name=$1; shift
  (cd "$WORK" && exec timeout $RUN_TIMEOUT "$WINE" "$PANEL" "$@") >"$WORK/panel-$name.log" 2>&1 &
  pids+=($!)
  PANEL_PID=$!
}

# drive NAME STEPS...: panel-drive.exe's steps pass.
drive() {
  local name=$1; shift
  local log="$WORK/drive-${name//[^A-Za-z0-9_-]/_}.log"
  if timeout $RUN_TIMEOUT "$WINE" "$DRIVE" "$@" >"$log" 2>&1; then
    pass
  else
    fail "$name: $(tr -d '\r' <"$log" | tail -1) ($log)"
  fi
}

# in_log NAME FILE PATTERN SECONDS: a line matching PATTERN appears in FILE in time.
in_log() {
  local name=$1 file=$2 pattern=$3 seconds=$4
  for _ in $(seq $((seconds * 10))); do
    grep -Eq -- "$pattern" "$file" && { pass; return; }
    sleep 0.1
  done
  fail "$name: no line /$pattern/ in $file"
}

# A closed port: bound for a moment and let go.
closed_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

shot() { python3 "$HERE/bmp2png.py" "$1.bmp" "$1.png" && rm -f "$1.bmp"; }
winpath() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# --- 0. the owner-drawn controls on a real window, read back pixel by pixel ---------------------
CONTROLS_TESTS="$WIN_BUILD/tests/controls/win32/owner_drawn_win32_tests.exe"
if timeout $RUN_TIMEOUT "$WINE" "$CONTROLS_TESTS" >"$WORK/owner_drawn_win32_tests.log" 2>&1 &&
    grep -q '^\[  PASSED  \]' "$WORK/owner_drawn_win32_tests.log"; then
  pass
else
  grep -E '^\[  FAILED|Failure' "$WORK/owner_drawn_win32_tests.log" | head -10 >&2
  fail "owner_drawn_win32_tests.exe ($WORK/owner_drawn_win32_tests.log)"
fi

# --- 1. network, switch, disconnect, serial -------------------------------------------------
start_sim main --tcp 0 --pty
MAIN_OUT=$SIM_OUT
MAIN_PORT=$SIM_PORT
ln -sfn "$SIM_PTY" "$WINEPREFIX/dosdevices/com12"
start_panel main --english --tcp-port "$SIM_PORT"
drive "the window starts, showing the kept loopback address" window $START_S nobox ipis 127.0.0.1 state 1006 0 1 state 1013 0 1 progress 0 1 enabled 1001 1 1
drive "the command generator" window 5 textis 1015 "6a 6a 6a 01 01 01" 1 visible 1022 1 \
  select 1018 2 textis 1015 "6a 6a 6a 02 00 01" 5 textis 1016 "6a 6a 6a 02 00 00" 1 visible 1022 0 \
  select 1018 0 textis 1016 "6a 6a 6a 01 N1 N2" 5 visible 1022 1
drive "the About box" window 5 about titled "About MQ5830" "MQ5830 version 1.0" 10 nobox
# No help document in the start-up folder: the box says so, with the caption "Information".
drive "Help without its document" window 5 click 1023 titled Information "Not Find Help File" 15 nobox
drive "network connect" window 5 ip 127.0.0.1 click 1006 state 1006 1 10 progress 2 10 frame 1010 red 5 \
  enabled 1001 0 5 enabled 1004 0 5 enabled 1006 1 1 nobox
# The device's state is known a moment after the version check; the switch then writes it.
drive "switch" window 5 responsive 1000 1 click 1013 state 1013 1 5 responsive 1000 1 state 1013 1 1
in_log "the switch reaches the simulator" "$MAIN_OUT" 'SW->PC cmd 51 .* data 01 01' 10
in_log "the simulator reports B->C" "$MAIN_OUT" 'SW->PC cmd 53 .* block 2 .* data 01 01' 10
# The network close pauses about 3 s in the background; the window answers all along (a
# window that waited for the close would miss the 1 s for about 3 s).
drive "disconnect, responsive during the close" window 5 click 1006 responsive 1000 3.5 state 1006 0 10 \
  frame 1010 black 5 progress 0 5 enabled 1001 1 5 enabled 1004 1 5
if "$WINE" reg query 'HKCU\Software\mq5830\mq5830-panel' /v link/ipAddress 2>/dev/null | tr -d '\r' |
    grep -q '127\.0\.0\.1'; then pass; else fail "the IP address of the connect is not kept in the registry"; fi
drive "serial connect over COM12" window 5 text 1003 COM12 click 1001 state 1001 1 15 progress 2 15 \
  frame 1008 red 5 enabled 1006 0 5
in_log "serial frames reach the simulator" "$MAIN_OUT" 'PC->SW cmd A2 link 1 ' 10
drive "serial disconnect, then the window closes" window 5 click 1001 state 1001 0 15 close 20
wait "$PANEL_PID" 2>/dev/null

# --- 2. the front panel turns the face ------------------------------------------------------
start_sim front --tcp 0 --scenario front-panel --param 2500
start_panel front --english --tcp-port "$SIM_PORT"
# The address of the last connect comes back from the registry at the next start.
drive "the kept IP address is shown at the next start" window $START_S ipis 127.0.0.1
drive "a front-panel change turns the switch's face" window 5 ip 127.0.0.1 click 1006 \
  state 1006 1 10 progress 2 10 state 1013 0 5 state 1013 1 15
# Closed with the network link open, the window goes at once; the link's close (about 3 s
# of pauses) ends behind it.
drive "closing with the network link open, the window goes at once" window 5 closes 1 20
wait "$PANEL_PID" 2>/dev/null

# --- 3. a network connect nobody answers ------------------------------------------------------
start_panel refused --english --tcp-port "$(closed_port)"
drive "a refused network connect says so and leaves the panel idle" window $START_S ip 127.0.0.1 \
  click 1006 box "Unable to Open" 15 state 1006 0 1 enabled 1001 1 1 progress 0 1 close 20
wait "$PANEL_PID" 2>/dev/null

# --- 4. /RegServer ends at once, without a window ----------------------------------------------
if (cd "$WORK" && timeout 30 "$WINE" "$PANEL" /RegServer) >"$WORK/regserver.log" 2>&1; then pass
else fail "/RegServer did not end at once with status 0 ($WORK/regserver.log)"; fi

# --- 5. --simulate: USB on the virtual device, and the screenshots ------------------------------
for lang in english chinese; do
  start_panel "sim-$lang" --simulate --$lang
  drive "--simulate, $lang: screenshots" window $START_S screenshot "$(winpath "$SHOTS/win32-$lang-idle.bmp")" \
    click 1004 state 1004 1 10 progress 2 10 frame 1009 red 5 responsive 1000 1 click 1013 state 1013 1 5 \
    responsive 1000 1 screenshot "$(winpath "$SHOTS/win32-$lang-usb.bmp")" click 1004 state 1004 0 10 close 20
  wait "$PANEL_PID" 2>/dev/null
  for f in "$SHOTS/win32-$lang-idle" "$SHOTS/win32-$lang-usb"; do [[ -f "$f.bmp" ]] && shot "$f"; done
done
echo "windows-panel-test: screenshots in $SHOTS"

# --- 6. the installer: installs silently, the installed programs run, the uninstaller
# removes everything but the user's kept settings ----------------------------------------------
INSTALLER=$(ls "$WIN_BUILD"/mq5830-setup-*.exe 2>/dev/null | head -1)
INSTALLED="$WINEPREFIX/drive_c/Program Files/MQ5830"
SHORTCUT="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/MQ5830/MQ5830 control panel.lnk"
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MQ5830'
if [[ -z "$INSTALLER" ]]; then
  fail "no installer in $WIN_BUILD (make windows builds it)"
else
  echo "windows-panel-test: $(basename "$INSTALLER")"
  if timeout $RUN_TIMEOUT "$WINE" "$INSTALLER" /S >"$WORK/install.log" 2>&1; then pass
  else fail "the installer failed ($WORK/install.log)"; fi
  missing=""
  for f in mq5830-panel.exe mq5830ctl.exe mq5830-sim.exe PX-HelpEN.pdf PX-HelpCHS.pdf uninstall.exe; do
    [[ -f "$INSTALLED/$f" ]] || missing+=" $f"
  done
  [[ -f "$SHORTCUT" ]] || missing+=" the Start-menu shortcut"
  if [[ -z "$missing" ]]; then pass; else fail "not installed:$missing"; fi
  if "$WINE" reg query "$UNINSTALL_KEY" /v UninstallString >/dev/null 2>&1; then pass
  else fail "the installer wrote no uninstall entry"; fi
  if (cd "$INSTALLED" && timeout $RUN_TIMEOUT "$WINE" ./mq5830ctl.exe --tcp "127.0.0.1:$MAIN_PORT" status) \
      >"$WORK/installed-ctl.log" 2>&1; then pass
  else fail "the installed mq5830ctl.exe cannot reach the simulator ($WORK/installed-ctl.log)"; fi
  (cd "$INSTALLED" && exec timeout $RUN_TIMEOUT "$WINE" ./mq5830-panel.exe --english) >"$WORK/installed-panel.log" 2>&1 &
  pids+=($!)
  PANEL_PID=$!
  drive "the installed panel starts from its folder" window $START_S close 20
  wait "$PANEL_PID" 2>/dev/null
  # The entry names its publisher and its size (KiB) for Apps / Programs and Features.
  if "$WINE" reg query "$UNINSTALL_KEY" /v Publisher 2>/dev/null | grep -q 'MQ5830 panel authors' &&
      "$WINE" reg query "$UNINSTALL_KEY" /v EstimatedSize 2>/dev/null | grep -Eq 'REG_DWORD +0x[0-9a-f]*[1-9a-f]'; then pass
  else fail "the uninstall entry lacks its publisher or its size"; fi


  # The uninstaller runs a copy of itself from the temporary folder and returns at once.
  timeout $RUN_TIMEOUT "$WINE" "$INSTALLED/uninstall.exe" /S >"$WORK/uninstall.log" 2>&1
  for _ in $(seq 600); do [[ -e "$INSTALLED" ]] || break; sleep 0.1; done
  if [[ ! -e "$INSTALLED" && ! -e "$SHORTCUT" && ! -e "$(dirname "$SHORTCUT")" ]]; then pass
  else fail "the uninstaller left files behind: $(ls "$INSTALLED" 2>/dev/null | tr '\n' ' ')"; fi
  if "$WINE" reg query "$UNINSTALL_KEY" >/dev/null 2>&1; then fail "the uninstall entry is still there"
  else pass; fi
  if "$WINE" reg query 'HKCU\Software\mq5830\mq5830-panel' /v panel/language >/dev/null 2>&1; then pass
  else fail "the uninstaller removed the user's kept settings"; fi

  # A folder of the operator's choice whose parent does not exist yet: the uninstaller takes
  # the parent it created too, and leaves C:\ as it was.
  TOOLS="$WINEPREFIX/drive_c/Tools"
  rm -rf "$TOOLS"
  if timeout $RUN_TIMEOUT "$WINE" "$INSTALLER" /S '/D=C:\Tools\MQ5830' >"$WORK/install-tools.log" 2>&1 &&
      [[ -f "$TOOLS/MQ5830/mq5830-panel.exe" ]]; then pass
  else fail "the installer did not install into C:\Tools\MQ5830 ($WORK/install-tools.log)"; fi
  # While the panel runs, the uninstaller asks to close it; a silent one refuses (exit 2)
  # and changes nothing. Run in place (_?=, which takes no quotes: a folder without spaces)
  # so that its exit status is its own.
  (cd "$TOOLS/MQ5830" && exec timeout $RUN_TIMEOUT "$WINE" ./mq5830-panel.exe --english) >"$WORK/tools-panel.log" 2>&1 &
  pids+=($!)
  PANEL_PID=$!
  drive "the panel in C:\Tools\MQ5830 runs" window $START_S
  timeout $RUN_TIMEOUT "$WINE" "$TOOLS/MQ5830/uninstall.exe" /S '_?=C:\Tools\MQ5830' >"$WORK/uninstall-running.log" 2>&1
  rc=$?
  if [[ $rc -eq 2 && -f "$TOOLS/MQ5830/mq5830-panel.exe" && -f "$TOOLS/MQ5830/mq5830ctl.exe" ]] &&
      "$WINE" reg query "$UNINSTALL_KEY" /v UninstallString >/dev/null 2>&1; then pass
  else fail "uninstalling while the panel runs: exit $rc, expected 2 with everything left in place"; fi
  drive "the panel in C:\Tools\MQ5830 closes" window 10 close 20
  wait "$PANEL_PID" 2>/dev/null
  timeout $RUN_TIMEOUT "$WINE" "$TOOLS/MQ5830/uninstall.exe" /S >"$WORK/uninstall-tools.log" 2>&1
  for _ in $(seq 600); do [[ -e "$TOOLS/MQ5830" ]] || break; sleep 0.1; done
  if [[ ! -e "$TOOLS" ]]; then pass
  else fail "uninstalling from C:\Tools\MQ5830 left $(ls -d "$TOOLS"/* "$TOOLS" 2>/dev/null | head -3 | tr '\n' ' ')"; fi
fi

echo "windows-panel-test: $passed checks passed, $failed failed"
if [[ $failed -gt 0 ]]; then
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
[[ $passed -gt 0 ]] || { echo "windows-panel-test: no check ran" >&2; exit 1; }
exit 0
