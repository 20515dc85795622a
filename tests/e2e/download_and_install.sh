#!/usr/bin/env bash
# The real kestrin-downloader on a virtual display: the window shows centred on the
# screen, a click on Start starts the download from a loopback peer and web seed, the
# installer arrives byte-exact, one report reaches the receiver, the installer is started
# and the program ends with 0.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 4
start_swarm
start_display
start_downloader
expect_centred
press_start
wait_exit 180

expect_installed
wait_for 5 swarm_figure_reaches reports 1
[ "$(swarm_figure reports)" = 1 ] || fail "reports received: $(swarm_figure reports)"
in_order "Start is clicked" "THREAD UPDATE: call askForInstall" "Enter CMainDlg::launchInstaller" "launch:"
echo "download_and_install: ok"
