#!/usr/bin/env bash
# Installs everything Pellan's build and tests use, on Debian as root. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  # toolchain
  g++ clang cmake ninja-build pkg-config git
  # libFuzzer's runtime, for the engine's fuzz target
  libclang-rt-14-dev
  # tests and benchmarks (GNU time: the engine benchmark's peak memory of a process)
  googletest libgtest-dev libgmock-dev libbenchmark-dev libgmp-dev time
  # the updater's tests: a test-time TLS server and certificates, an independent minisign
  libssl-dev minisign
  # engine data: Unicode tables are generated from these
  unicode-data python3
  # backend libraries
  nlohmann-json3-dev libasio-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev libglib2.0-dev libicu-dev ca-certificates
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxi-dev
  # running the shell under a real display in tests
  xvfb xauth dbus-x11 xdotool openbox webkit2gtk-driver xclip x11-utils imagemagick
  # a real Wayland session in tests: weston and the XWayland it starts
  weston xwayland
  # the rig kit's fake tray host
  python3-gi
  # the pages' browser tests (DejaVu Sans Mono: the Linux font of the editor's "menlo")
  chromium fonts-dejavu-core
  # the install: checking the desktop entry and the AppStream data, refreshing the menu's cache
  desktop-file-utils appstream
)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm: the machine's own when present (Debian's npm conflicts with other node builds).
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi

# Pages' toolchain, pinned by the lock file.
if [ -f app/ui/package.json ]; then
  (cd app/ui && { [ -d node_modules ] && npm ls >/dev/null 2>&1 || npm ci --no-audit --no-fund; })
fi
