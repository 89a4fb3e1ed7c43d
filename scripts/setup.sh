#!/bin/sh
# Installs everything the project builds and tests with, on Debian.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake g++ g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 \
  qemu-user googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libcairo2-dev libcli11-dev nlohmann-json3-dev libxml2-dev pkg-config file \
  unzip libglib2.0-dev nodejs chromium libcpp-httplib-dev >/dev/null
# The replay page is bundled with npm at build time. Some Node.js packages
# carry npm, Debian's does not.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
