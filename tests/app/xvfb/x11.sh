#!/bin/bash
# Runs the window's real-display tests on a private display under openbox:
#   x11.sh <tst_window_x11> tray     with a tray host (clicks, tip, the greyed
#                                    icon, tray gone)
#   x11.sh <tst_window_x11> notray   without one (the window stays on the task
#                                    bar; menus, shortcuts and tips by keyboard
#                                    and pointer)
set -euo pipefail
source "$(dirname "$0")/../../support/desktop.sh"
need_tools xdotool xprop xwininfo
TEST_BIN="$1"
start_display
start_window_manager
case "$2" in
tray)
  start_tray
  # Each in a process of its own: the toolkit keeps pointer state from one
  # test's clicks to the next. trayHostQuits ends the tray host: it runs last.
  "$TEST_BIN" trayClicks
  "$TEST_BIN" tipAfterThreeMessages
  "$TEST_BIN" trayIconGreyedOnScreen
  BRINDLE_TRAYER_PID="$TRAYER_PID" "$TEST_BIN" trayHostQuits
  ;;
notray)
  "$TEST_BIN" noTrayKeepsWindowOnTaskBar
  "$TEST_BIN" reconnectLeavesFocus
  "$TEST_BIN" menusByKeyboard
  "$TEST_BIN" tabAndTreeKeys
  "$TEST_BIN" historyAndManualByKeys
  "$TEST_BIN" timelineTipUnderPointer
  ;;
*)
  fail "usage: x11.sh <test binary> tray|notray"
  ;;
esac
