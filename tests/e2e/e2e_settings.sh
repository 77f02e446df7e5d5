#!/bin/bash
# First start without a settings file: closing with "Save Settings" off
# writes nothing; with it on, the file holds the seven keys in order, then
# the server box as typed, and the password only in protected form.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

start_display
start_window_manager
prepare_program

step "first start, closed with Save Settings off"
start_app
type_into Text1 "$BOT_NAME"
close_app
[ -z "$(settings_file)" ] || fail "closing with Save Settings off wrote $(settings_file)"

step "start again, fill the boxes, tick Start Brindle and Save Settings, close"
start_app
type_into Text1 "$BOT_NAME"
type_into Text2 "$PASSWORD"
type_into Text3 "$RECIPIENT"
type_into Combo2 "127.0.0.1:9898"
click_check Check1
click_check Check3
close_app

file="$(settings_file)"
[ -n "$file" ] || fail "no settings file beside the program after closing with Save Settings on"
[ "$(basename "$file")" = "Config.ini" ] || fail "the settings file is named $(basename "$file"), expected Config.ini"
text="$(tr -d '\r' <"$file")"

expect_same "first line of the settings file" "[General]" "$(printf '%s\n' "$text" | head -n1)"
expect_same "keys of the settings file, in order" "$(printf '%s\n' bot PW User start Sound Set Msg Server)" \
  "$(printf '%s\n' "$text" | tail -n +2 | cut -d= -f1)"

value() {
  printf '%s\n' "$text" | awk -v key="$1" 'index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }'
}
expect_same "bot" "$BOT_NAME" "$(value bot)"
expect_same "User" "$RECIPIENT" "$(value User)"
expect_same "start" "1" "$(value start)"
expect_same "Sound" "0" "$(value Sound)"
expect_same "Set" "1" "$(value Set)"
expect_same "Server" "127.0.0.1:9898" "$(value Server)"
case "$(value Msg)" in
*"Hey , This is is  orrin. Sending you a "*"Made by: Orrin"*) ;;
*) fail "Msg should hold the initial message; it is: $(value Msg)" ;;
esac
case "$(value PW)" in
sodium1:?*) ;;
*) fail "PW should be in the protected form (sodium1:...); it is: $(value PW)" ;;
esac
grep -qF -- "$PASSWORD" "$file" && fail "the password typed stands in the settings file as plain text"
grep -qF -- "$(roast "$PASSWORD")" "$file" && fail "the roasted password stands in the settings file"
step "PASS"
