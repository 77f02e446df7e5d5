# The one list of Debian packages Brindle needs. Sourced by run.sh and test.sh.
# Build and run (libsqlite3-dev: the library the presence history is kept
# with; qtkeychain-qt6-dev: the desktop's keyring for the window's password):
BUILD_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 libsqlite3-dev
  libsodium-dev libpulse-dev fonts-dejavu-core qtkeychain-qt6-dev
)
# Tests: a virtual display, a window manager, a tray host, a sound server,
# input and screenshot tools, formatting and fuzzing; ip, unshare and
# nsenter for the tests in network namespaces; building and checking the
# Debian package and the service units; a real secret service on a private
# session bus (gnome-keyring, secret-tool) and one that never answers
# (python3-dbus) for the keyring tests; the accessibility bus and its Python
# client (at-spi2-core, python3-pyatspi) for the screen-reader test.
TEST_PACKAGES=(
  clang-format clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils wmctrl imagemagick openbox trayer
  sox pulseaudio pulseaudio-utils
  dpkg-dev lintian desktop-file-utils appstream man-db groff-base systemd
  iproute2 util-linux dbus gnome-keyring libsecret-tools python3-dbus
  at-spi2-core python3-pyatspi
)

# Installs whatever of the named packages is missing; touches apt only then.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
