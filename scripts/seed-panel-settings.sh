#!/usr/bin/env bash
# Gives a panel started by a test, a demo or a script settings of its own: makes CONFIG_HOME
# (the folder the panel is then started with as XDG_CONFIG_HOME) hold the panel's settings
# file with the loopback address kept, so that the address box shows 127.0.0.1 before
# anything is clicked and no click can reach the built-in address, a real switcher's.
# Usage: scripts/seed-panel-settings.sh CONFIG_HOME
set -euo pipefail
home=${1:?usage: seed-panel-settings.sh CONFIG_HOME}
mkdir -p "$home/mq5830"
printf '[link]\nipAddress=127.0.0.1\n' >"$home/mq5830/mq5830-panel.conf"
