#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev llvm
  libavcodec-dev libavutil-dev ffmpeg
  libfaad-dev
  libtinyxml-dev
  libqrencode-dev
  # Reads back the QR code of the network page's test.
  zbar-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  # The application: Qt 6 Widgets and OpenGL, the secret store, sound.
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libgl1-mesa-dri
  libsecret-1-dev libpulse-dev
  # The GL kit: the look-at, snapshots in GIF, JPEG 2000 and TIFF, PDF checks.
  libglu1-mesa-dev libgif-dev libopenjp2-7-dev qt6-image-formats-plugins poppler-utils
  # Services the tests start: a display, a session bus with a keyring, a sound server.
  xvfb xauth x11-utils xdotool dbus dbus-x11 gnome-keyring pulseaudio pulseaudio-utils imagemagick
  # The package: dpkg-shlibdeps finds its dependencies; its launcher and
  # metainfo are validated.
  dpkg-dev desktop-file-utils appstream
  # gdbus: tests that run a session bus of their own wait for and lock its keyring.
  libglib2.0-bin
  # The accessibility bus (started by the session bus on demand) and the
  # GLib D-Bus bindings its test walks it with.
  at-spi2-core python3-gi
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
echo "setup: packages installed"
