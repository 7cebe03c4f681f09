#!/usr/bin/env bash
# Makes the Debian package from a built tree, unpacks it into a scratch root and checks it
# the way a user receives it: the files and where the desktop entry points, the declared
# dependencies, the maintainer scripts (run against a stand-in udevadm, never the real
# one), the desktop entry and AppStream metadata through their own validators, the
# hardening of the shipped binaries, and lintian: any error or warning that is not
# overridden with a reason fails.
#
#   package_test.sh BUILD_DIR WORK_DIR
#
# cpack writes into WORK_DIR (-B), so a `make package` in BUILD_DIR is never disturbed.
# The validators come with scripts/install-deps.sh: a missing one is a failure.
set -uo pipefail

build=$1
work=$2
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in cpack dpkg-deb desktop-file-validate appstreamcli lintian readelf; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing; scripts/install-deps.sh installs it" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not make the package" >&2
    exit 1
fi
debs=("$work"/out/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    echo "FAIL: expected one .deb in $work/out, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $deb ($(stat -c %s "$deb") bytes)"

root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x" >&2; exit 1; }
dpkg-deb -I "$deb" >"$work/info.txt" || { echo "FAIL: dpkg-deb -I" >&2; exit 1; }
cat "$work/info.txt"

# --- The files, all under /usr ----------------------------------------------------------
top=$(cd "$root" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort | tr '\n' ' ')
[[ $top == "etc usr " ]] || fail "the package holds more than /usr and the server's /etc/mq5830: $top"
etc=$(cd "$root/etc" && find . -type f -printf '%P\n' | tr '\n' ' ')
[[ $etc == "mq5830/mq5830d.toml " ]] || fail "/etc holds more than the server's example: $etc"

desktop=$root/usr/share/applications/mq5830-panel.desktop
metainfo=$root/usr/share/metainfo/io.github.mq5830.panel.metainfo.xml
for f in usr/bin/mq5830-panel usr/bin/mq5830ctl usr/bin/mq5830-sim; do
    [[ -f $root/$f && -x $root/$f ]] || fail "missing or not executable: /$f"
done
for f in usr/share/mq5830/PX-HelpCHS.pdf usr/share/mq5830/PX-HelpEN.pdf \
         usr/share/man/man1/mq5830-panel.1.gz usr/share/man/man1/mq5830ctl.1.gz \
         usr/share/man/man1/mq5830-sim.1.gz \
         usr/share/doc/mq5830/copyright usr/share/doc/mq5830/changelog.Debian.gz \
         usr/share/applications/mq5830-panel.desktop \
         usr/share/metainfo/io.github.mq5830.panel.metainfo.xml \
         usr/lib/udev/rules.d/70-mq5830.rules \
         usr/share/doc/mq5830/SERIAL-ACCESS.md; do
    [[ -s $root/$f ]] || fail "missing or empty: /$f"
done
for pdf in "$root"/usr/share/mq5830/PX-Help*.pdf; do
    [[ $(head -c 5 "$pdf") == "%PDF-" ]] || fail "not a PDF: ${pdf#"$root"}"
done
icons=$(find "$root/usr/share/icons/hicolor" -path '*/apps/mq5830-panel.png' 2>/dev/null | wc -l)
[[ $icons -ge 1 ]] || fail "no icon mq5830-panel.png under /usr/share/icons/hicolor"
grep -q 'ATTRS{idVendor}=="0483", ATTRS{idProduct}=="5750"' "$root/usr/lib/udev/rules.d/70-mq5830.rules" \
    || fail "the udev rule does not name the switcher 0483:5750"

# The desktop entry starts the panel from the folder holding the help documents, at the
# paths the package installs (not the build tree's, not CPack's staging folder).
exec_line=$(grep -m1 '^Exec=' "$desktop" | cut -d= -f2-)
path_line=$(grep -m1 '^Path=' "$desktop" | cut -d= -f2-)
[[ $exec_line == /usr/bin/mq5830-panel ]] || fail "desktop Exec is '$exec_line', not /usr/bin/mq5830-panel"
[[ $path_line == /usr/share/mq5830 ]] || fail "desktop Path is '$path_line', not /usr/share/mq5830"
[[ -f $root$path_line/PX-HelpCHS.pdf ]] || fail "the desktop entry's Path holds no PX-HelpCHS.pdf"

# The stripped tool still runs against the system's libraries.
"$root/usr/bin/mq5830ctl" --help >"$work/ctl-help.txt" 2>&1 || fail "mq5830ctl --help from the package failed"

# The switcher server: its unit, user, USB rule, man page and example configuration. The
# unit's own command line starts the packaged binary on the packaged example, without
# systemd; a stop signal ends it cleanly.
for f in usr/lib/systemd/system/mq5830d.service usr/lib/sysusers.d/mq5830d.conf \
         usr/lib/udev/rules.d/71-mq5830d.rules usr/share/man/man8/mq5830d.8.gz etc/mq5830/mq5830d.toml; do
    [[ -s $root/$f ]] || fail "missing or empty: /$f"
done
unit=$root/usr/lib/systemd/system/mq5830d.service
grep -qx 'User=mq5830d' "$unit" || fail "the unit does not run as its own user"
grep -qx 'SupplementaryGroups=dialout' "$unit" || fail "the unit's user is not in dialout"
grep -qx 'Restart=on-failure' "$unit" || fail "the unit does not restart on failure"
grep -qx 'm mq5830d dialout' "$root/usr/lib/sysusers.d/mq5830d.conf" || fail "sysusers does not put mq5830d in dialout"
exec_start=$(grep -m1 '^ExecStart=' "$unit" | cut -d= -f2-)
read -r -a cmd <<<"$exec_start"
[[ -x $root${cmd[0]} ]] || fail "the unit's ExecStart ${cmd[0]} is not in the package"
# The packaged example, with its serial port moved to a path that cannot exist (a real
# ttyUSB0 of this machine is never opened) and its broker to a port where none listens (a
# broker of this machine never sees the check).
sed 's|^port = "ttyUSB0"|port = "/nonexistent/mq5830-package-test"|' "$root/etc/mq5830/mq5830d.toml" >"$work/mq5830d.toml"
grep -q '^port = "/nonexistent/' "$work/mq5830d.toml" || fail "the example's serial switcher is not on ttyUSB0 any more; update this check"
args=()
for a in "${cmd[@]:1}"; do [[ $a == /etc/mq5830/mq5830d.toml ]] && args+=("$work/mq5830d.toml") || args+=("$a"); done
timeout --preserve-status -s TERM 3 "$root${cmd[0]}" "${args[@]}" --broker 127.0.0.1:9 >"$work/mq5830d.log" 2>&1
status=$?
[[ $status -eq 0 ]] || fail "mq5830d from the unit's command line exited $status: $(cat "$work/mq5830d.log")"
grep -q 'serving 1 switcher' "$work/mq5830d.log" || fail "mq5830d did not start serving: $(cat "$work/mq5830d.log")"
grep -q 'stopped' "$work/mq5830d.log" || fail "mq5830d did not stop cleanly: $(cat "$work/mq5830d.log")"

# --- Control fields --------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == mq5830 ]] || fail "Package is '$(field Package)'"
version=$(field Version)
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[[ $version == *-* ]] || fail "Version '$version' has no Debian revision"
[[ $release == "${version%-*}" ]] || fail "metainfo release '$release' is not the upstream version of '$version'"
[[ $(field Maintainer) != *@localhost* ]] || fail "the Maintainer is a placeholder: $(field Maintainer)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"

# Dependencies by package name, versions and alternatives aside.
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
for pkg in libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0 libserialport0 libudev1 \
           qt6-qpa-plugins fonts-liberation fonts-wqy-microhei libmosquitto1 libtomlplusplus3; do
    grep -qx "$pkg" <<<"$names" || fail "Depends lacks $pkg: $depends"
done
for pkg in $names; do
    [[ $pkg != *-dev ]] || fail "Depends names a development package: $pkg"
done
twice=$(tr ',' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort | uniq -d)
[[ -z $twice ]] || fail "Depends names a package twice: $twice"

# --- Maintainer scripts ----------------------------------------------------------------
scripts=$work/control
mkdir -p "$scripts"
dpkg-deb -e "$deb" "$scripts" || fail "dpkg-deb -e"
grep -qx '/etc/mq5830/mq5830d.toml' "$scripts/conffiles" 2>/dev/null || fail "the server's example is not a conffile"
for s in postinst postrm; do
    [[ -x $scripts/$s ]] || { fail "no executable $s in the package"; continue; }
    sh -n "$scripts/$s" || fail "$s is not valid sh"
done

# A stand-in udevadm logs its arguments and fails like one without a running udev. PATH
# holds only the stand-in, so the real udevadm is never reached.
stub=$work/stub
mkdir -p "$stub"
cat >"$stub/udevadm" <<EOF
#!/bin/sh
echo "\$*" >>"$work/udevadm.log"
exit \${UDEVADM_STATUS:-0}
EOF
chmod +x "$stub/udevadm"

run_script() {  # script argument udevadm-status -> exit status; the calls land in udevadm.log
    rm -f "$work/udevadm.log"
    UDEVADM_STATUS=$3 PATH=$stub /bin/sh "$scripts/$1" "$2" >/dev/null 2>&1
}
calls() { [[ -f $work/udevadm.log ]] && tr '\n' ';' <"$work/udevadm.log"; }

reload_and_trigger="control --reload-rules;trigger --subsystem-match=hidraw;"
# script  argument  udevadm-status  expected calls
while read -r script arg status expected; do
    [[ $expected == - ]] && expected=
    if ! run_script "$script" "$arg" "$status"; then
        fail "$script $arg failed with udevadm exiting $status"
    fi
    [[ $(calls) == "$expected" ]] || fail "$script $arg (udevadm exits $status) called: '$(calls)', expected '$expected'"
done <<EOF
postinst configure 0 $reload_and_trigger
postinst configure 1 control --reload-rules;
postinst abort-upgrade 0 -
postrm remove 0 $reload_and_trigger
postrm purge 1 control --reload-rules;
postrm upgrade 0 -
EOF
# Without udevadm at all (a minimal container) the scripts still succeed.
empty=$work/empty
mkdir -p "$empty"
PATH=$empty /bin/sh "$scripts/postinst" configure >/dev/null 2>&1 || fail "postinst fails without udevadm"
PATH=$empty /bin/sh "$scripts/postrm" remove >/dev/null 2>&1 || fail "postrm fails without udevadm"

# --- Validators, on the installed files ------------------------------------------------
echo "desktop-file-validate ${desktop#"$root"}:"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "appstreamcli validate --no-net ${metainfo#"$root"}:"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The tree check also matches the metainfo's launchable with the installed desktop entry.
echo "appstreamcli validate-tree --no-net:"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

# --- Man pages: one per program, and each page they name is in the package ----------------
for exe in "$root"/usr/bin/*; do
    [[ -f $root/usr/share/man/man1/$(basename "$exe").1.gz ]] || fail "no man page for ${exe#"$root"}"
done
for exe in "$root"/usr/sbin/*; do
    [[ -e $exe ]] || continue
    [[ -f $root/usr/share/man/man8/$(basename "$exe").8.gz ]] || fail "no man page for ${exe#"$root"}"
done
for page in "$root"/usr/share/man/man[18]/*.gz; do
    while read -r name section; do
        [[ -n $name ]] || continue
        [[ -f $root/usr/share/man/man$section/$name.$section.gz ]] \
            || fail "$(basename "$page") names $name($section), which the package does not hold"
    done < <(zcat "$page" | sed -n 's/^\.BR \([a-z0-9\\-]*\) (\([0-9]\)).*/\1 \2/p' | sed 's/\\-/-/g')
done

# --- Hardening of every shipped binary: PIE, full RELRO (bind now) ----------------------
for exe in "$root"/usr/bin/* "$root"/usr/sbin/*; do
    [[ -e $exe ]] || continue
    name=${exe#"$root"}
    readelf -h "$exe" | grep -q 'Type:[[:space:]]*DYN' || fail "$name is not a position-independent executable"
    readelf -l "$exe" | grep -q 'GNU_RELRO' || fail "$name has no RELRO segment"
    readelf -d "$exe" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$name is not linked with -z now"
done

# --- lintian ----------------------------------------------------------------------------
# Every override has its reason on the comment line right above it.
overrides=$root/usr/share/lintian/overrides/mq5830
if [[ -f $overrides ]]; then
    bare=$(awk 'NF && $0 !~ /^#/ && prev !~ /^#[[:space:]]*[^[:space:]]/ { print NR ": " $0 } { prev = $0 }' "$overrides")
    [[ -z $bare ]] || fail "lintian overrides without a reason: $bare"
else
    fail "no lintian overrides file /usr/share/lintian/overrides/mq5830"
fi
echo "lintian:"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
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
