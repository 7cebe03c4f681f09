#!/usr/bin/env bash
# `make install PREFIX=/usr/local` (cmake --install BUILD --prefix /usr/local) into a scratch
# DESTDIR: the unit starts the server where this prefix puts it, the desktop entry names
# the prefix's panel, and a configuration already in /etc/mq5830 is never overwritten.
#
#   install_test.sh BUILD_DIR WORK_DIR
set -uo pipefail

build=$1
work=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
dest=$work/dest
install_once() {
    DESTDIR=$dest cmake --install "$build" --prefix /usr/local >"$work/install.log" 2>&1 \
        || { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
}
install_once

unit=$dest/usr/local/lib/systemd/system/mq5830d.service
exec_start=$(grep -m1 '^ExecStart=' "$unit" | cut -d= -f2-)
[[ $exec_start == "/usr/local/sbin/mq5830d --config /etc/mq5830/mq5830d.toml" ]] \
    || fail "the unit's ExecStart is '$exec_start', not /usr/local/sbin/mq5830d with /etc/mq5830/mq5830d.toml"
[[ -x $dest/usr/local/sbin/mq5830d ]] || fail "no /usr/local/sbin/mq5830d"
for f in usr/local/bin/mq5830-panel usr/local/bin/mq5830ctl usr/local/bin/mq5830-sim \
         usr/local/lib/sysusers.d/mq5830d.conf usr/local/share/man/man8/mq5830d.8.gz; do
    [[ -e $dest/$f ]] || fail "no /$f"
done
grep -qx 'Exec=/usr/local/bin/mq5830-panel' "$dest/usr/local/share/applications/mq5830-panel.desktop" \
    || fail "the desktop entry does not start /usr/local/bin/mq5830-panel"
grep -rq "$dest" "$unit" "$dest/usr/local/share/applications/mq5830-panel.desktop" \
    && fail "an installed file names the DESTDIR staging folder"

conf=$dest/etc/mq5830/mq5830d.toml
[[ -s $conf ]] || fail "no /etc/mq5830/mq5830d.toml on the first install"
# The administrator's edit survives the next install.
echo 'log_level = "debug"  # the administrator was here' >"$conf"
install_once
grep -q 'the administrator was here' "$conf" || fail "a second install overwrote /etc/mq5830/mq5830d.toml"
grep -q "Keeping: $conf" "$work/install.log" || fail "the install does not say it kept $conf: $(grep mq5830d.toml "$work/install.log")"

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install checks passed"
