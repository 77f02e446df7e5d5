# Shared by the end-to-end scripts: the scripted TOC server, the real program
# started from a scratch folder, and helpers to drive and check them. The
# private desktop (virtual display, window manager, tray host, sound server)
# and the environment come from tests/support/desktop.sh. Everything started
# here is stopped again by its PID when the script ends.
#
# A script sources this file with the paths of the built programs:
#   source lib.sh <brindle> <toc_test_server> <label_probe> <SP0000.wav>
set -uo pipefail

BRINDLE_BIN="$1"
SERVER_BIN="$2"
PROBE_BIN="$3"
SOUND_FILE="$4"

# The scratch folder, the isolated environment, the started processes and
# their ending, wait_until, need_tools and the desktop (start_display,
# start_window_manager, start_tray, start_sound, start_desktop).
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"

E2E_NAME="$DESKTOP_NAME"
APP_PID=""
WID=""
SERVER_LOG="$SCRATCH/server.log"
SERVER_FIFO="$SCRATCH/server.fifo"
PORT=""

# --- reporting --------------------------------------------------------------

step() {
  echo "[$E2E_NAME] $(date +%T.%N | cut -c1-12) $*"
}

# Prints what was expected and what was seen, the logs that explain it, and
# ends the script (the trap stops everything).
fail() {
  echo "FAIL [$E2E_NAME]: $*" >&2
  if [ -s "$SERVER_LOG" ]; then
    echo "--- what the server received (last 40 lines):" >&2
    tail -n 40 "$SERVER_LOG" >&2
  fi
  if [ -s "$SCRATCH/app.log" ]; then
    echo "--- program output (last 20 lines):" >&2
    tail -n 20 "$SCRATCH/app.log" >&2
  fi
  if [ -n "$WID" ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$SCRATCH/failure.png" 2>/dev/null \
      && cp "$SCRATCH/failure.png" "/tmp/brindle-${E2E_NAME}-failure.png" 2>/dev/null \
      && echo "--- screen at the failure: /tmp/brindle-${E2E_NAME}-failure.png" >&2
  fi
  exit 1
}

need_tools od awk mkfifo

for file in "$BRINDLE_BIN" "$SERVER_BIN" "$PROBE_BIN"; do
  [ -x "$file" ] || fail "program not built: $file"
done
[ -f "$SOUND_FILE" ] || fail "sound file missing: $SOUND_FILE"

# --- the scripted server ------------------------------------------------------

# Starts the server with the CONFIG text it answers the sign-on with
# (escaped: \n is a line feed, \xHH a byte); on the port $2 when given (not
# empty), on one the system picks otherwise. Further arguments go to the
# server as they stand (--listen-address, --mute, see tocserver_main.cpp).
# SERVER_PID is its process.
SERVER_PID=""
start_server() {
  local config="$1" port_args=()
  [ -n "${2:-}" ] && port_args=(--listen-port "$2")
  shift "$(($# < 2 ? $# : 2))"
  [ -p "$SERVER_FIFO" ] || mkfifo "$SERVER_FIFO"
  rm -f "$SCRATCH/port"
  "$SERVER_BIN" --log "$SERVER_LOG" --times "$SCRATCH/server.times" --port-file "$SCRATCH/port" --commands "$SERVER_FIFO" \
    --config "$config" "${port_args[@]}" "$@" >"$SCRATCH/server.out" 2>&1 &
  SERVER_PID=$!
  track_pid "$SERVER_PID"
  wait_until 20 test -s "$SCRATCH/port" || fail "the test server did not start: $(cat "$SCRATCH/server.out")"
  PORT="$(cat "$SCRATCH/port")"
}

# Sets PORT to a loopback port where nothing listens (a connection to it is
# refused) and where a server can be started later: the system picks it for
# a server that quits at once.
pick_unused_port() {
  rm -f "$SCRATCH/unused-port"
  printf 'quit\n' | "$SERVER_BIN" --port-file "$SCRATCH/unused-port" --log /dev/null \
    >/dev/null 2>&1 || fail "the test server could not pick a port"
  PORT="$(cat "$SCRATCH/unused-port")"
}

# Stops the server (its connections end as when a server goes down) and
# keeps its log as $1.
stop_server() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  forget_pid "$SERVER_PID"
  SERVER_PID=""
  mv "$SERVER_LOG" "$1"
}

# One command to the server (see tocserver_main.cpp), e.g.
#   server_command 'send UPDATE_BUDDY:Bob Smith:T:0:0:0: O '
server_command() {
  printf '%s\n' "$1" >"$SERVER_FIFO"
}

# Escapes stdin the way the server's log writes bytes: printable ASCII as it
# stands, a backslash as \\, any other byte as \xHH.
log_escape() {
  od -An -v -tu1 | tr -s ' \n' '\n\n' | awk '
    $0 == "" { next }
    { c = $0 + 0
      if (c == 92) printf "\\\\"
      else if (c >= 32 && c < 127) printf "%c", c
      else printf "\\x%02x", c }'
}

# The TOC escaping of free text: \ $ " ( ) [ ] { } each get a backslash.
toc_escape() {
  sed -e 's/\\/\\\\/g' -e 's/\$/\\$/g' -e 's/"/\\"/g' -e 's/[()]/\\&/g' \
    -e 's/\[/\\[/g' -e 's/\]/\\]/g' -e 's/[{}]/\\&/g'
}

# The roasted form of a password: "0x" and each byte XOR the roasting string
# "Tic/Toc" in two lower-case hex digits.
roast() {
  printf '%s' "$1" | od -An -v -tu1 | tr -s ' \n' '\n\n' | awk '
    function bxor(a, b,   r, bit) {
      r = 0
      for (bit = 1; bit < 256; bit *= 2) {
        if ((int(a / bit) % 2) != (int(b / bit) % 2)) r += bit
      }
      return r
    }
    BEGIN { split("84 105 99 47 84 111 99", key, " "); n = 0; printf "0x" }
    $0 == "" { next }
    { k = key[(n % 7) + 1]; n++
      printf "%02x", bxor($0 + 0, k) }'
}

# The frame lines of connection $1, in order: "<type> <seq> <payload>".
frames_of() {
  awk -v c="$1" '$1 == "FRAME" && $2 == c { sub(/^FRAME [0-9]+ /, ""); print }' "$SERVER_LOG"
}

# The payloads of the data frames of connection $1, from the $2-th on (1 first).
payloads_of() {
  frames_of "$1" | awk -v from="${2:-1}" '$1 == 2 { n++; if (n >= from) { sub(/^2 [0-9]+ /, ""); print } }'
}

log_has_line() {
  grep -qxF -- "$1" "$SERVER_LOG"
}

# Waits for a data frame of connection $1 whose escaped payload is exactly $2.
wait_payload() {
  local connection="$1" payload="$2" seconds="${3:-20}"
  wait_until "$seconds" sh -c 'awk -v c="$1" '"'"'$1 == "FRAME" && $2 == c && $3 == 2 { sub(/^FRAME [0-9]+ 2 [0-9]+ /, ""); print }'"'"' "$2" | grep -qxF -- "$3"' \
    _ "$connection" "$SERVER_LOG" "$payload" \
    || fail "expected the data frame '$payload' on connection $connection within ${seconds}s; it did not arrive"
}

# Waits until connection $1 has sent at least $2 data frames.
wait_data_count() {
  local connection="$1" count="$2" seconds="${3:-20}"
  wait_until "$seconds" sh -c '[ "$(awk -v c="$1" '"'"'$1 == "FRAME" && $2 == c && $3 == 2'"'"' "$2" | wc -l)" -ge "$3" ]' \
    _ "$connection" "$SERVER_LOG" "$count" \
    || fail "expected at least $count data frames on connection $connection within ${seconds}s, saw $(payloads_of "$connection" | wc -l)"
}

# Compares two texts line by line; on a difference fails with both.
expect_same() {
  local what="$1" expected="$2" seen="$3"
  if [ "$expected" != "$seen" ]; then
    echo "--- expected $what:" >&2
    printf '%s\n' "$expected" >&2
    echo "--- seen:" >&2
    printf '%s\n' "$seen" >&2
    echo "--- difference:" >&2
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$seen") >&2 || true
    fail "$what differs from what was expected"
  fi
}

# --- the program ------------------------------------------------------------

# A scratch copy of the program with its sound, so the settings file is
# written beside it.
PROGRAM_DIR="$SCRATCH/program"
prepare_program() {
  mkdir -p "$PROGRAM_DIR"
  cp "$BRINDLE_BIN" "$PROGRAM_DIR/brindle"
  cp "$SOUND_FILE" "$PROGRAM_DIR/SP0000.wav"
}

# The settings file beside the program, whatever the letter case of its name.
settings_file() {
  find "$PROGRAM_DIR" -maxdepth 1 -iname 'config.ini' | head -n1
}

# Writes a settings file by hand (a plain password is taken as it stands).
write_settings() {
  printf '%s\r\n' "[General]" "$@" >"$PROGRAM_DIR/Config.ini"
}

# Starts the program (with the arguments given, if any) and waits for its
# window; WID is its client window.
start_app() {
  need_tools xdotool xwininfo wmctrl import
  "$PROGRAM_DIR/brindle" "$@" >>"$SCRATCH/app.log" 2>&1 &
  APP_PID=$!
  track_pid "$APP_PID"
  WID=""
  local i
  for ((i = 0; i < 300; i++)); do
    WID="$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Brindle$' 2>/dev/null | head -n1)"
    [ -n "$WID" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window showed"
    sleep 0.1
  done
  [ -n "$WID" ] || fail "the window 'Brindle' did not appear within 30s"
  # Mapped by the window manager; a moment more for its first paint.
  wait_until 20 sh -c 'xwininfo -id "$1" | grep -q "Map State: IsViewable"' _ "$WID" \
    || fail "the window is not viewable"
  sleep 0.3
}

# The client area's place on the screen: sets ORIGIN_X and ORIGIN_Y.
client_origin() {
  local info
  info="$(xwininfo -id "$WID")" || fail "the window $WID is gone"
  ORIGIN_X="$(printf '%s\n' "$info" | awk -F: '/Absolute upper-left X/ { gsub(/ /, "", $2); print $2 }')"
  ORIGIN_Y="$(printf '%s\n' "$info" | awk -F: '/Absolute upper-left Y/ { gsub(/ /, "", $2); print $2 }')"
}

# A click at a place of the client area (pixels).
click_at() {
  client_origin
  # (No --sync: it waits for a movement that never comes when the pointer
  # already stands there.)
  xdotool mousemove "$((ORIGIN_X + $1))" "$((ORIGIN_Y + $2))" click 1
  sleep 0.15
}

# The places of the controls in pixels of the client area (left, top,
# width, height), from the table the window is built from.
control_place() {
  [ -s "$SCRATCH/layout.txt" ] || "$PROBE_BIN" --layout >"$SCRATCH/layout.txt" ||
    fail "label_probe --layout failed"
  local name="$1" place
  place="$(awk -v name="$name" '$1 == name { print $2, $3, $4, $5 }' "$SCRATCH/layout.txt")"
  [ -n "$place" ] || fail "no place known for control $name"
  set -- $place
  # The server box is clicked in its edit part, left of the arrow.
  [ "$name" = Combo2 ] && set -- "$1" "$2" "$(($3 - 24))" "$4"
  echo "$1 $2 $3 $4"
}

click_control() {
  set -- $(control_place "$1")
  click_at "$(($1 + $3 / 2))" "$(($2 + $4 / 2))"
}

# A check box is toggled by clicking its indicator, at the box's left end.
click_check() {
  set -- $(control_place "$1")
  click_at "$(($1 + 7))" "$(($2 + $4 / 2))"
}

# Replaces the text of a one-line box by typing.
type_into() {
  click_control "$1"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 -- "$2"
  sleep 0.1
}

# Closes the window politely, as the window manager's close box does, and
# waits for the program to end; its exit status must be 0.
close_app() {
  wmctrl -i -c "$(printf '0x%x' "$WID")" || fail "wmctrl could not close the window"
  local i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end within 20s of closing its window"
  local status=0
  wait "$APP_PID" || status=$?
  forget_pid "$APP_PID"
  [ "$status" -eq 0 ] || fail "the program ended with status $status after its window was closed"
  APP_PID=""
  WID=""
}

# Closes the logged-in notice ("Brindle Bot Logged In"), a second window of
# the program titled Brindle, once it shows.
dismiss_notice() {
  local notice="" i
  for ((i = 0; i < 100; i++)); do
    notice="$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Brindle$' 2>/dev/null | grep -vx "$WID" | head -n1)"
    [ -n "$notice" ] && break
    sleep 0.1
  done
  [ -n "$notice" ] || fail "the logged-in notice did not show within 10s"
  wmctrl -i -c "$(printf '0x%x' "$notice")"
  wait_until 10 sh -c '! xdotool search --onlyvisible --pid "$1" --name "^Brindle\$" | grep -vqx "$2"' _ "$APP_PID" "$WID" \
    || fail "the logged-in notice did not close"
}

# An automatic reconnect signs on without a box: none shows within 2 s.
expect_no_notice() {
  sleep 2
  if xdotool search --onlyvisible --pid "$APP_PID" --name '^Brindle$' 2>/dev/null | grep -vqx "$WID"; then
    fail "a logged-in notice showed for an automatic reconnect"
  fi
}

# Types the test server's address into the server box and presses
# "Login Bot".
login() {
  type_into Combo2 "127.0.0.1:$PORT"
  click_control Command1
}

# Reads the message counter (Label6, at its place in the window below the
# menu bar) off a picture of the window, by comparing it with the candidates
# drawn the way the window draws its labels.
read_counter() {
  import -window "$WID" "$SCRATCH/counter.png" 2>/dev/null || fail "no picture of the window"
  # shellcheck disable=SC2046
  "$PROBE_BIN" "$SCRATCH/counter.png" $(control_place Label6) 0 1 2 3 4 5 6 7 8 9 >"$SCRATCH/probe.txt" \
    2>>"$SCRATCH/probe.log" || fail "label_probe failed: $(cat "$SCRATCH/probe.log")"
  # A caption that matches no candidate closely is no reading at all.
  head -n1 "$SCRATCH/probe.txt" | awk '{ print ($2 <= 3000 ? $1 : "unreadable") }'
}

expect_counter() {
  local expected="$1" seen="" i
  for ((i = 0; i < 50; i++)); do
    seen="$(read_counter)"
    [ "$seen" = "$expected" ] && return 0
    sleep 0.2
  done
  fail "the counter (Label6) should show $expected; it reads as $seen ($(tr '\n' ' ' <"$SCRATCH/probe.txt"))"
}
