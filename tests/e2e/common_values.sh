# The values the scenarios type and expect.
BOT_NAME="E2E Bot 7"
BOT_NORMALIZED="e2ebot7"
PASSWORD='Open Sesame$42'
RECIPIENT="Alice Liddell"
RECIPIENT_COMPACT="AliceLiddell"
AUTHORIZER="login.oscar.aol.com"

# The sign-on command line as the server's log shows it: a digit from 1 to 9
# before "234", two blanks before the name.
signon_pattern() {
  local roasted="$1"
  printf '%s' "toc_signon ${AUTHORIZER//./\\.} [1-9]234  $BOT_NORMALIZED $roasted english \"AOLInstantMessenger\"\\\\x00"
}
