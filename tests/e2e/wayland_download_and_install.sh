#!/usr/bin/env bash
# The real kestrin-downloader under a Wayland compositor (weston, headless): its window is
# shown, Start pressed through the accessibility bus starts the download from a loopback
# peer and web seed, the installer arrives byte-exact, one report reaches the receiver,
# the installer is started and the program ends with 0.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 4
start_swarm
start_wayland
start_downloader
traced "CMainDlg::OnInitDialog: destination=" || fail "the window was not set up"
press_start
wait_exit 180

expect_installed
wait_for 5 swarm_figure_reaches reports 1
[ "$(swarm_figure reports)" = 1 ] || fail "reports received: $(swarm_figure reports)"
in_order "CMainDlg::OnInitDialog: destination=" "Start is clicked" "THREAD UPDATE: call askForInstall" \
  "Enter CMainDlg::launchInstaller" "launch:"
echo "wayland_download_and_install: ok"
