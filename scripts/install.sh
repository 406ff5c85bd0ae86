#!/usr/bin/env bash
# Builds the product and installs Pellan with CMake's install rules: the program, its
# desktop entry, icons and AppStream data, under ~/.local by default (a folder the user
# owns, so the program can update itself) or the prefix given, such as /usr/local.
#   bash scripts/install.sh [--prefix DIR] [--build-dir DIR]
# --build-dir installs from that configured build tree instead of building the product.
# The list of installed files is kept in {prefix}/share/pellan for scripts/uninstall.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: bash scripts/install.sh [--prefix DIR] [--build-dir DIR]" >&2; exit 2; }
prefix="$HOME/.local"
build_dir=
while (($#)); do
  case "$1" in
    --prefix) (($# >= 2)) || usage; prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --build-dir) (($# >= 2)) || usage; build_dir="$2"; shift 2 ;;
    --build-dir=*) build_dir="${1#--build-dir=}"; shift ;;
    *) usage ;;
  esac
done
[[ -n "$prefix" ]] || usage
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd -P)

if [[ -z "$build_dir" ]]; then
  # Only root can add packages; a user's install relies on them being there already.
  if ((EUID == 0)); then bash scripts/install-deps.sh; fi
  cmake --preset product >/dev/null
  build_dir=build-release
fi
cmake --build "$build_dir" --target pellan
cmake --install "$build_dir" --prefix "$prefix"

# What uninstall.sh removes: the files just installed, and this list itself.
record="$prefix/share/pellan/installed-files"
mkdir -p "$(dirname "$record")"
{ cat "$build_dir/install_manifest.txt"; echo; echo "$record"; } | grep -v '^$' >"$record"

applications="$prefix/share/applications"
hicolor="$prefix/share/icons/hicolor"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications" || true
fi
# A theme folder without its index (a fresh ~/.local) needs no cache: GTK reads the folders.
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [[ -f "$hicolor/index.theme" ]]; then
  gtk-update-icon-cache -q -f "$hicolor" || true
fi
echo "Pellan is installed in $prefix: $prefix/bin/pellan and the application menu's entry."
