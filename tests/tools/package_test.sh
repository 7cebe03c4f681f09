#!/usr/bin/env bash
# Makes the three Debian packages (mq5830d, mq5830-panel, mq5830-tools) from a built tree,
# unpacks each into a scratch root and checks them the way a user receives them: which
# package holds which files and where the desktop entry and the unit point, the declared
# dependencies (no Qt for the server) and that apt can install all three together, the
# maintainer scripts (run against stand-ins for udevadm, systemd's helpers and the user
# tools, never the real ones), the desktop entry and AppStream metadata through their own
# validators, the hardening of the shipped binaries and of the unit (systemd-analyze
# security), and lintian on each package: any error or warning not overridden with a
# reason fails. Without systemd as init, the unit's ExecStart runs as far as it can be run
# here: as an unprivileged user in dialout, with the unit's descriptor limit, umask, no new
# privileges and no capabilities, against a mosquitto on a free port of 127.0.0.1, and the
# system calls it makes (strace) must all pass the unit's system-call filter.
#
#   package_test.sh BUILD_DIR WORK_DIR
#
# cpack writes into WORK_DIR (-B), so a `make package` in BUILD_DIR is never disturbed.
# The tools come with scripts/install-deps.sh: a missing one is a failure.
set -uo pipefail

build=$1
work=$2
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in cpack dpkg-deb desktop-file-validate appstreamcli lintian readelf systemd-analyze mosquitto \
            mosquitto_sub strace setpriv prlimit unshare apt-get; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing; scripts/install-deps.sh installs it" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not make the packages" >&2
    exit 1
fi
packages="mq5830d mq5830-panel mq5830-tools"
made=$(cd "$work/out" && ls -- *.deb | tr '\n' ' ')
declare -A deb root
for pkg in $packages; do
    files=("$work"/out/"${pkg}"_*-*_*.deb)
    if [[ ${#files[@]} -ne 1 || ! -f ${files[0]} ]]; then
        echo "FAIL: expected one ${pkg}_VERSION-REVISION_ARCH.deb in $work/out, found: $made" >&2
        exit 1
    fi
    deb[$pkg]=${files[0]}
    root[$pkg]=$work/root-$pkg
    dpkg-deb -x "${deb[$pkg]}" "${root[$pkg]}" || { echo "FAIL: dpkg-deb -x ${deb[$pkg]}" >&2; exit 1; }
    echo "package: ${deb[$pkg]} ($(stat -c %s "${deb[$pkg]}") bytes)"
done
[[ $(wc -w <<<"$made") -eq 3 ]] || fail "cpack made more than the three packages: $made"
# All three unpacked together, as they are installed together, for the checks across them.
all=$work/root
mkdir -p "$all"
for pkg in $packages; do dpkg-deb -x "${deb[$pkg]}" "$all"; done

# --- Which package holds what ------------------------------------------------------------
listing() { (cd "${root[$1]}" && find . -type f -printf '%P\n' | sort); }
has() {  # package file...
    local pkg=$1; shift
    for f in "$@"; do
        [[ -s ${root[$pkg]}/$f ]] || fail "$pkg lacks /$f (or it is empty)"
    done
}
for pkg in $packages; do
    has "$pkg" "usr/share/doc/$pkg/copyright" "usr/share/doc/$pkg/changelog.Debian.gz" \
        "usr/share/lintian/overrides/$pkg"
    top=$(cd "${root[$pkg]}" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort | tr '\n' ' ')
    expected="usr "
    [[ $pkg == mq5830d ]] && expected="etc usr "
    [[ $top == "$expected" ]] || fail "$pkg holds more than ${expected% }: $top"
done
has mq5830-panel usr/bin/mq5830-panel usr/share/mq5830/PX-HelpCHS.pdf usr/share/mq5830/PX-HelpEN.pdf \
    usr/share/man/man1/mq5830-panel.1.gz usr/share/applications/mq5830-panel.desktop \
    usr/share/metainfo/io.github.mq5830.panel.metainfo.xml
has mq5830-tools usr/bin/mq5830ctl usr/bin/mq5830-sim usr/share/man/man1/mq5830ctl.1.gz \
    usr/share/man/man1/mq5830-sim.1.gz usr/lib/udev/rules.d/70-mq5830.rules \
    usr/share/doc/mq5830/SERIAL-ACCESS.md usr/share/doc/mq5830/json.md usr/share/bash-completion/completions/mq5830ctl
has mq5830d usr/sbin/mq5830d usr/lib/systemd/system/mq5830d.service usr/lib/sysusers.d/mq5830d.conf \
    usr/lib/udev/rules.d/71-mq5830d.rules usr/share/man/man8/mq5830d.8.gz etc/mq5830/mq5830d.toml \
    usr/share/mq5830/www/index.html usr/share/mq5830/www/app.js usr/share/mq5830/www/style.css \
    usr/share/doc/mq5830d/http.md
etc=$(cd "${root[mq5830d]}/etc" && find . -type f -printf '%P\n' | tr '\n' ' ')
[[ $etc == "mq5830/mq5830d.toml " ]] || fail "/etc holds more than the server's example: $etc"
# No file in two packages (dpkg would refuse to install the second).
twice=$(for pkg in $packages; do listing "$pkg"; done | sort | uniq -d)
[[ -z $twice ]] || fail "files in two packages: $twice"
for exe in "$all"/usr/bin/* "$all"/usr/sbin/*; do [[ -x $exe ]] || fail "not executable: ${exe#"$all"}"; done

for pdf in "$all"/usr/share/mq5830/PX-Help*.pdf; do
    [[ $(head -c 5 "$pdf") == "%PDF-" ]] || fail "not a PDF: ${pdf#"$all"}"
done
icons=$(find "$all/usr/share/icons/hicolor" -path '*/apps/mq5830-panel.png' 2>/dev/null | wc -l)
[[ $icons -ge 1 ]] || fail "no icon mq5830-panel.png under /usr/share/icons/hicolor"
grep -q 'ATTRS{idVendor}=="0483", ATTRS{idProduct}=="5750"' "$all/usr/lib/udev/rules.d/70-mq5830.rules" \
    || fail "the udev rule does not name the switcher 0483:5750"

# The desktop entry starts the panel from the folder holding the help documents, at the
# paths the package installs (not the build tree's, not CPack's staging folder).
desktop=$all/usr/share/applications/mq5830-panel.desktop
metainfo=$all/usr/share/metainfo/io.github.mq5830.panel.metainfo.xml
exec_line=$(grep -m1 '^Exec=' "$desktop" | cut -d= -f2-)
path_line=$(grep -m1 '^Path=' "$desktop" | cut -d= -f2-)
[[ $exec_line == /usr/bin/mq5830-panel ]] || fail "desktop Exec is '$exec_line', not /usr/bin/mq5830-panel"
[[ $path_line == /usr/share/mq5830 ]] || fail "desktop Path is '$path_line', not /usr/share/mq5830"
[[ -f $all$path_line/PX-HelpCHS.pdf ]] || fail "the desktop entry's Path holds no PX-HelpCHS.pdf"

# The stripped tool still runs against the system's libraries.
"$all/usr/bin/mq5830ctl" --help >"$work/ctl-help.txt" 2>&1 || fail "mq5830ctl --help from the package failed"

# --- Control fields ------------------------------------------------------------------------
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
dep_names() {  # package -> the names its Depends gives, one a line
    tr ',|' '\n\n' <<<"$(field "$1" Depends)" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u
}
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
version=$(field mq5830d Version)
for pkg in $packages; do
    [[ $(field "$pkg" Package) == "$pkg" ]] || fail "Package is '$(field "$pkg" Package)', not $pkg"
    [[ $(field "$pkg" Version) == "$version" ]] || fail "$pkg is version $(field "$pkg" Version), mq5830d $version"
    [[ $(field "$pkg" Source) == mq5830 ]] || fail "$pkg's Source is '$(field "$pkg" Source)', not mq5830"
    [[ $(field "$pkg" Maintainer) != *@localhost* && -n $(field "$pkg" Maintainer) ]] \
        || fail "$pkg's Maintainer is a placeholder: '$(field "$pkg" Maintainer)'"
    [[ -n $(field "$pkg" Description) ]] || fail "$pkg has no Description"
    names=$(dep_names "$pkg")
    for name in $names; do [[ $name != *-dev ]] || fail "$pkg depends on a development package: $name"; done
    twice=$(tr ',' '\n' <<<"$(field "$pkg" Depends)" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort | uniq -d)
    [[ -z $twice ]] || fail "$pkg's Depends names a package twice: $twice"
done
[[ $version == *-* ]] || fail "Version '$version' has no Debian revision"
[[ $release == "${version%-*}" ]] || fail "metainfo release '$release' is not the upstream version of '$version'"
need() {  # package dependency...
    local pkg=$1 names; shift
    names=$(dep_names "$pkg")
    for d in "$@"; do grep -qx "$d" <<<"$names" || fail "$pkg's Depends lacks $d: $(field "$pkg" Depends)"; done
}
need mq5830-panel libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-liberation fonts-wqy-microhei mq5830-tools
need mq5830-tools libhidapi-hidraw0 libserialport0
need mq5830d libmosquitto1 libtomlplusplus3 libhidapi-hidraw0
grep -q "mq5830-tools (= $version)" <<<"$(field mq5830-panel Depends)" \
    || fail "the panel does not depend on the tools of its own version: $(field mq5830-panel Depends)"
for pkg in mq5830d mq5830-tools; do
    qt=$(dep_names "$pkg" | grep -i -e qt -e fonts- || true)
    [[ -z $qt ]] || fail "$pkg depends on the panel's libraries: $qt"
done
# The three install together on this system (a simulation: nothing is installed).
if ! apt-get install -s -q "${deb[mq5830d]}" "${deb[mq5830-panel]}" "${deb[mq5830-tools]}" >"$work/apt.txt" 2>&1; then
    cat "$work/apt.txt" >&2
    fail "apt cannot install the three packages together"
fi

# --- The unit ------------------------------------------------------------------------------
unit=$all/usr/lib/systemd/system/mq5830d.service
grep -qx 'User=mq5830d' "$unit" || fail "the unit does not run as its own user"
grep -qx 'SupplementaryGroups=dialout' "$unit" || fail "the unit's user is not in dialout"
grep -qx 'Restart=on-failure' "$unit" || fail "the unit does not restart on failure"
grep -qx 'm mq5830d dialout' "$all/usr/lib/sysusers.d/mq5830d.conf" || fail "sysusers does not put mq5830d in dialout"
exec_start=$(grep -m1 '^ExecStart=' "$unit" | cut -d= -f2-)
read -r -a cmd <<<"$exec_start"
[[ ${cmd[0]} == /usr/sbin/mq5830d && -x $all${cmd[0]} ]] || fail "the unit's ExecStart ${cmd[0]} is not the packaged /usr/sbin/mq5830d"
# systemd's own judgement of the unit's sandbox: 2.0 or lower ("OK" or better).
systemd-analyze security --offline=yes --no-pager "$unit" >"$work/security.txt" 2>&1
score=$(sed -n 's/.*Overall exposure level for mq5830d.service: \([0-9.]*\).*/\1/p' "$work/security.txt")
echo "systemd-analyze security: ${score:-none}"
if [[ -z $score ]] || ! awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'; then
    cat "$work/security.txt"
    fail "the unit's exposure is '${score:-unknown}', more than 2.0"
fi
for want in 'CapabilityBoundingSet=' 'DevicePolicy=closed' 'MemoryDenyWriteExecute=yes' 'RestrictNamespaces=yes' \
            'ProtectKernelTunables=yes' 'ProtectKernelModules=yes' 'ProtectKernelLogs=yes' 'ProtectClock=yes' \
            'ProtectHostname=yes' 'DeviceAllow=char-ttyUSB rw' 'DeviceAllow=char-ttyACM rw' \
            'DeviceAllow=char-hidraw rw'; do
    grep -qx "$want" "$unit" || fail "the unit lacks $want"
done
unit_value() { sed -n "s/^$1=//p" "$unit" | tail -1; }
nofile=$(unit_value LimitNOFILE)
umask_value=$(unit_value UMask)
[[ $nofile =~ ^[0-9]+$ && $nofile -gt 1024 ]] || fail "the unit's LimitNOFILE is '$nofile', not above 1024"
[[ -n $umask_value ]] || fail "the unit sets no UMask"

# The unit's command line, as near to the unit as a machine without systemd as init allows.
# The packaged example has its serial port moved to a path that cannot exist (a real
# ttyUSB0 of this machine is never opened); the broker is a mosquitto of this test.
run=$(mktemp -d /tmp/mq5830-unit-XXXXXX)
trap 'rm -rf "$run"; [[ -n ${broker_pid:-} ]] && kill "$broker_pid" 2>/dev/null' EXIT
chmod 755 "$run"
cp "$all/usr/sbin/mq5830d" "$run/mq5830d"
sed 's|^port = "ttyUSB0"|port = "/nonexistent/mq5830-package-test"|' "$all/etc/mq5830/mq5830d.toml" >"$run/mq5830d.toml"
chmod 644 "$run/mq5830d.toml"
grep -q '^port = "/nonexistent/' "$run/mq5830d.toml" || fail "the example's serial switcher is not on ttyUSB0 any more; update this check"
"$run/mq5830d" --check-config "$run/mq5830d.toml" >"$work/check-config.txt" 2>&1 \
    || fail "the packaged example does not pass --check-config: $(cat "$work/check-config.txt")"

# A mosquitto on a free port: a port that is taken makes it exit, and the next is tried.
broker_port=
for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    printf 'listener %d 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n' "$port" >"$run/mosquitto.conf"
    coproc BROKER { exec mosquitto -c "$run/mosquitto.conf" 2>&1; }
    broker_pid=$BROKER_PID
    while IFS= read -r -t 10 -u "${BROKER[0]}" line; do
        [[ $line == *"running"* ]] && { broker_port=$port; break; }
        [[ $line == *"Error"* ]] && break
    done
    [[ -n $broker_port ]] && break
    kill "$broker_pid" 2>/dev/null; wait "$broker_pid" 2>/dev/null; broker_pid=
done
[[ -n $broker_port ]] || fail "no mosquitto could be started on 127.0.0.1"

args=()
for a in "${cmd[@]:1}"; do [[ $a == /etc/mq5830/mq5830d.toml ]] && args+=("$run/mq5830d.toml") || args+=("$a"); done
args+=(--broker "127.0.0.1:$broker_port")
# The service's user: its stand-in has no rights of its own (nobody), in dialout as the
# unit gives. Only root can be another user; otherwise the rest runs as this user.
identity=()
if [[ $(id -u) -eq 0 ]]; then
    dialout=$(getent group dialout | cut -d: -f3)
    identity=(setpriv --reuid=65534 --regid=65534 --groups="${dialout:-20}" --inh-caps=-all --bounding-set=-all)
else
    echo "not root: the unit's command runs as $(id -un), not as an unprivileged stand-in"
    identity=(setpriv)
fi
identity+=(--no-new-privs)
tracer=()
if strace -f -qq -o /dev/null true 2>/dev/null; then
    tracer=(strace -f -qq -o "$work/strace.txt")
else
    echo "strace cannot trace here: the system-call filter is not checked"
fi
if [[ -n $broker_port ]]; then
    # The soft limit a service starts with; the unit's LimitNOFILE as the hard one, or this
    # process's hard limit where that is lower (only systemd may raise it).
    hard=$(ulimit -Hn)
    [[ $hard == unlimited || $hard -gt $nofile ]] && hard=$nofile
    (umask "$umask_value"; exec "${tracer[@]}" prlimit --nofile=1024:"$hard" "${identity[@]}" "$run/mq5830d" \
        "${args[@]}" >"$work/mq5830d.log" 2>&1) &
    outer=$!
    if ! mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t mq5830/bridge/availability -C 1 -W 20 >"$work/availability.txt" 2>&1 \
       || [[ $(cat "$work/availability.txt") != online ]]; then
        fail "the unit's command did not come online on the broker: $(cat "$work/availability.txt") / $(cat "$work/mq5830d.log")"
    fi
    # The server itself: prlimit and setpriv exec it in the subshell's process, or in the
    # tracer's child.
    server_pid=$outer
    [[ ${#tracer[@]} -gt 0 ]] && server_pid=$(pgrep -P "$outer" | head -1)
    if [[ -n $server_pid ]]; then
        limits=$(sed -n 's/^Max open files *\([0-9]*\) *\([0-9]*\).*/\1 \2/p' "/proc/$server_pid/limits")
        [[ $limits == "$hard $hard" ]] || fail "the server's descriptor limits are '$limits', not $hard as soft and hard"
        [[ $(awk '/^Uid:/ { print $2 }' "/proc/$server_pid/status") == "$([[ $(id -u) -eq 0 ]] && echo 65534 || id -u)" ]] \
            || fail "the server does not run as the unit's stand-in user"
        kill -TERM "$server_pid"
    else
        fail "the unit's command is not running: $(cat "$work/mq5830d.log")"
        kill "$outer" 2>/dev/null
    fi
    wait "$outer"
    status=$?
    [[ $status -eq 0 ]] || fail "the unit's command exited $status after SIGTERM: $(cat "$work/mq5830d.log")"
    grep -q 'serving 1 switcher' "$work/mq5830d.log" || fail "mq5830d did not start serving: $(cat "$work/mq5830d.log")"
    grep -q 'stopped' "$work/mq5830d.log" || fail "mq5830d did not stop cleanly: $(cat "$work/mq5830d.log")"
    kill "$broker_pid" 2>/dev/null; wait "$broker_pid" 2>/dev/null; broker_pid=
fi
# Every system call the server made passes the unit's filter (the first execve of the
# server on): @system-service without @privileged, each group expanded.
if [[ ${#tracer[@]} -gt 0 && -s $work/strace.txt ]]; then
    expand() {
        systemd-analyze syscall-filter --no-pager "$1" | awk 'NR > 1 && $1 !~ /^#/ && NF { print $1 }' |
            while read -r name; do
                if [[ $name == @* ]]; then expand "$name"; else echo "$name"; fi
            done
    }
    allowed=$(comm -23 <(expand @system-service | sort -u) <(expand @privileged | sort -u))
    used=$(awk -v exe="execve(\"$run/mq5830d\"" 'index($0, exe) { on = 1 } on' "$work/strace.txt" |
        sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' | sort -u)
    [[ -n $used ]] || fail "strace saw no system call of the server"
    outside=$(comm -23 <(echo "$used") <(echo "$allowed"))
    [[ -z $outside ]] || fail "the server makes system calls the unit's filter refuses: $(echo $outside)"
    echo "system calls of the server, all within the unit's filter: $(wc -l <<<"$used")"
fi
rm -rf "$run"
trap - EXIT

# --- Maintainer scripts --------------------------------------------------------------------
ctl=$work/control
for pkg in mq5830d mq5830-tools; do
    mkdir -p "$ctl/$pkg"
    dpkg-deb -e "${deb[$pkg]}" "$ctl/$pkg" || fail "dpkg-deb -e ${deb[$pkg]}"
done
mkdir -p "$ctl/mq5830-panel"
dpkg-deb -e "${deb[mq5830-panel]}" "$ctl/mq5830-panel" || fail "dpkg-deb -e ${deb[mq5830-panel]}"
for s in preinst postinst prerm postrm; do
    [[ ! -e $ctl/mq5830-panel/$s ]] || fail "the panel has a $s, which it has no use for"
done
grep -qx '/etc/mq5830/mq5830d.toml' "$ctl/mq5830d/conffiles" 2>/dev/null || fail "the server's example is not a conffile"
for s in mq5830d/postinst mq5830d/prerm mq5830d/postrm mq5830-tools/postinst mq5830-tools/postrm; do
    [[ -x $ctl/$s ]] || { fail "no executable $s in the package"; continue; }
    sh -n "$ctl/$s" || fail "$s is not valid sh"
done

# Stand-ins for every program the scripts call log their arguments; udevadm fails like
# one without a running udev when asked to, getent finds what $GETENT_KNOWS names. PATH
# holds only the stand-ins and the shell's own tools, so no real one is ever reached.
stub=$work/stub
mkdir -p "$stub"
for prog in udevadm systemd-sysusers groupadd useradd usermod deb-systemd-helper deb-systemd-invoke systemctl; do
    cat >"$stub/$prog" <<EOF
#!/bin/sh
echo "$prog \$*" >>"$work/calls.log"
[ "$prog" = udevadm ] && exit \${UDEVADM_STATUS:-0}
[ "$prog" = deb-systemd-helper ] && [ "\$1" = debian-installed ] && exit \${DSH_INSTALLED:-1}
[ "$prog" = deb-systemd-helper ] && [ "\$2" = was-enabled ] && exit \${DSH_ENABLED:-1}
exit 0
EOF
done
cat >"$stub/getent" <<EOF
#!/bin/sh
echo "getent \$*" >>"$work/calls.log"
case ",\$GETENT_KNOWS," in *",\$1:\$2,"*) echo "\$2:x:1:"; exit 0 ;; esac
exit 2
EOF
chmod +x "$stub"/*
# A folder of the stand-ins without those named in $1 (a system without systemd-sysusers).
stub_path() {
    local dir=$work/stub-path
    rm -rf "$dir"; mkdir -p "$dir"
    for f in "$stub"/*; do
        [[ " $1 " == *" $(basename "$f") "* ]] || ln -s "$f" "$dir/"
    done
    echo "$dir"
}
# script argument old-version systemd-running environment -> the calls land in calls.log.
# The environment's HIDE=a,b leaves those stand-ins out.
run_script() {
    local script=$1 arg=$2 old=$3 running=$4 envs=$5 hide= path
    local -a env_args=()
    for e in $envs; do
        if [[ $e == HIDE=* ]]; then hide=${e#HIDE=}; hide=${hide//,/ }; else env_args+=("$e"); fi
    done
    path=$(stub_path "$hide")
    rm -f "$work/calls.log"
    if [[ $can_namespace == yes ]]; then
        # /run is a tmpfs of this mount namespace's own, holding /run/systemd/system or not,
        # whatever the machine's init is.
        local make_dir=true
        [[ $running == yes ]] && make_dir="$mkdir -p /run/systemd/system"
        env "${env_args[@]}" PATH="$path" "$unshare" --mount /bin/sh -c \
            "$mount -t tmpfs mq5830-test /run && $make_dir && exec /bin/sh \"\$0\" \"\$@\"" \
            "$ctl/$script" "$arg" ${old:+"$old"} >/dev/null 2>&1
    else
        env "${env_args[@]}" PATH="$path" /bin/sh "$ctl/$script" "$arg" ${old:+"$old"} >/dev/null 2>&1
    fi
}
calls() { [[ -f $work/calls.log ]] && tr '\n' ';' <"$work/calls.log" | sed 's/;$//'; }

unshare=$(command -v unshare) mount=$(command -v mount) mkdir=$(command -v mkdir)
can_namespace=no
[[ $(id -u) -eq 0 ]] && unshare --mount /bin/sh -c 'mount -t tmpfs mq5830-test /run' 2>/dev/null && can_namespace=yes
if [[ $can_namespace != yes ]]; then
    if [[ -d /run/systemd/system ]]; then
        echo "no mount namespace here, and systemd runs this machine: the scripts' cases without it are not checked"
    else
        echo "no mount namespace here: the scripts' cases with systemd running are not checked"
    fi
fi

reload="udevadm control --reload-rules;udevadm trigger --subsystem-match=hidraw"
sysusers="systemd-sysusers mq5830d.conf"
useradd="useradd --system --gid mq5830d --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --comment MQ5830 switcher server mq5830d"
dialout="getent group dialout;usermod --append --groups dialout mq5830d"
state="deb-systemd-helper debian-installed mq5830d.service;deb-systemd-helper update-state mq5830d.service"
dreload="systemctl --system daemon-reload"
# script  argument  old-version  systemd-running  environment | expected calls, ';' between
while IFS='|' read -r what expected; do
    read -r script arg old running envs <<<"$what"
    [[ $old == - ]] && old=
    [[ $envs == - ]] && envs=
    expected=$(eval "echo \"$expected\"" | sed 's/^ *//; s/ *$//')
    if [[ $can_namespace != yes ]] && [[ ( $running == yes && ! -d /run/systemd/system ) ||
                                         ( $running == no && -d /run/systemd/system ) ]]; then
        continue
    fi
    if ! run_script "$script" "$arg" "$old" "$running" "$envs"; then
        fail "$script $arg $old (systemd running: $running; $envs) failed"
    fi
    [[ $(calls) == "$expected" ]] || fail "$script $arg $old (systemd running: $running; $envs) called:
  '$(calls)', expected
  '$expected'"
done <<'TABLE'
mq5830-tools/postinst configure - no -                        | $reload
mq5830-tools/postinst configure - no UDEVADM_STATUS=1         | udevadm control --reload-rules
mq5830-tools/postinst abort-upgrade - no -                    |
mq5830-tools/postrm remove - no -                             | $reload
mq5830-tools/postrm purge - no UDEVADM_STATUS=1               | udevadm control --reload-rules
mq5830-tools/postrm upgrade - no -                            |
mq5830d/postinst configure - no -                             | $sysusers;$reload;$state
mq5830d/postinst configure - no GETENT_KNOWS=group:dialout HIDE=systemd-sysusers | getent group mq5830d;groupadd --system mq5830d;getent passwd mq5830d;$useradd;$dialout;$reload;$state
mq5830d/postinst configure - no GETENT_KNOWS=group:mq5830d,group:dialout HIDE=systemd-sysusers | getent group mq5830d;getent passwd mq5830d;$useradd;$dialout;$reload;$state
mq5830d/postinst configure - yes -                            | $sysusers;$reload;$state;$dreload
mq5830d/postinst configure 1.0.0-1 yes DSH_INSTALLED=0 DSH_ENABLED=0 | $sysusers;$reload;deb-systemd-helper debian-installed mq5830d.service;deb-systemd-helper unmask mq5830d.service;deb-systemd-helper --quiet was-enabled mq5830d.service;deb-systemd-helper enable mq5830d.service;deb-systemd-helper update-state mq5830d.service;$dreload;deb-systemd-invoke try-restart mq5830d.service
mq5830d/postinst abort-upgrade 1.0.0-1 no -                   | $state
mq5830d/prerm remove - yes -                                  | deb-systemd-invoke stop mq5830d.service
mq5830d/prerm remove - no -                                   |
mq5830d/prerm upgrade 1.0.0-1 yes -                           |
mq5830d/postrm remove - yes -                                 | $reload;$dreload;deb-systemd-helper mask mq5830d.service
mq5830d/postrm purge - no -                                   | $reload;deb-systemd-helper purge mq5830d.service;deb-systemd-helper unmask mq5830d.service
mq5830d/postrm purge - no HIDE=deb-systemd-helper             | $reload
mq5830d/postrm upgrade 1.0.0-1 yes -                          |
TABLE
# Without udevadm at all (a minimal container) the scripts still succeed.
for s in mq5830-tools/postinst:configure mq5830-tools/postrm:remove mq5830d/postinst:configure mq5830d/postrm:purge; do
    run_script "${s%%:*}" "${s#*:}" "" no "HIDE=udevadm" || fail "${s%%:*} ${s#*:} fails without udevadm"
done

# --- Validators, on the installed files ----------------------------------------------------
echo "desktop-file-validate ${desktop#"$all"}:"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "appstreamcli validate --no-net ${metainfo#"$all"}:"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The tree check also matches the metainfo's launchable with the installed desktop entry.
echo "appstreamcli validate-tree --no-net:"
appstreamcli validate-tree --no-net "${root[mq5830-panel]}" || fail "appstreamcli validate-tree"

# --- Man pages: one per program, in its package, and each page they name is shipped --------
for pkg in $packages; do
    for exe in "${root[$pkg]}"/usr/bin/* "${root[$pkg]}"/usr/sbin/*; do
        [[ -e $exe ]] || continue
        section=1
        [[ $exe == */sbin/* ]] && section=8
        [[ -f ${root[$pkg]}/usr/share/man/man$section/$(basename "$exe").$section.gz ]] \
            || fail "$pkg has no man page for ${exe#"${root[$pkg]}"}"
    done
done
for page in "$all"/usr/share/man/man[18]/*.gz; do
    while read -r name section; do
        [[ -n $name ]] || continue
        [[ -f $all/usr/share/man/man$section/$name.$section.gz ]] \
            || fail "$(basename "$page") names $name($section), which the packages do not hold"
    done < <(zcat "$page" | sed -n 's/^\.BR \(mq5830[a-z0-9\\-]*\) (\([0-9]\)).*/\1 \2/p' | sed 's/\\-/-/g')
done

# --- Hardening of every shipped binary: PIE, full RELRO (bind now), no executable stack -----
for exe in "$all"/usr/bin/* "$all"/usr/sbin/*; do
    name=${exe#"$all"}
    readelf -h "$exe" | grep -q 'Type:[[:space:]]*DYN' || fail "$name is not a position-independent executable"
    readelf -l "$exe" | grep -q 'GNU_RELRO' || fail "$name has no RELRO segment"
    readelf -d "$exe" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$name is not linked with -z now"
    # The unit's MemoryDenyWriteExecute would refuse a stack that is writable and executable.
    ! readelf -lW "$exe" | grep 'GNU_STACK' | grep -q 'RWE' || fail "$name asks for an executable stack"
done

# --- lintian ---------------------------------------------------------------------------------
for pkg in $packages; do
    # Every override has its reason on the comment line right above it.
    overrides=${root[$pkg]}/usr/share/lintian/overrides/$pkg
    if [[ -f $overrides ]]; then
        bare=$(awk 'NF && $0 !~ /^#/ && prev !~ /^#[[:space:]]*[^[:space:]]/ { print NR ": " $0 } { prev = $0 }' "$overrides")
        [[ -z $bare ]] || fail "$pkg: lintian overrides without a reason: $bare"
    fi
done
echo "lintian:"
lintian --fail-on error,warning --display-info --tag-display-limit 0 \
    "${deb[mq5830d]}" "${deb[mq5830-panel]}" "${deb[mq5830-tools]}" >"$work/lintian.txt" 2>&1
lintian_status=$?
cat "$work/lintian.txt"
[[ $lintian_status -eq 0 ]] || fail "lintian reports errors or warnings (status $lintian_status)"
# lintian only notes missing hardening; here it fails.
! grep -E '^[EWI]: mq5830[^:]*: hardening-' "$work/lintian.txt" || fail "lintian finds binaries without hardening"

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
