#!/usr/bin/env bash
# Removes what scripts/install.sh installed under the prefix (~/.local by default), the
# launch-at-login entry when it starts that program, and the folders that leaves empty.
# The sheets and settings stay.
#   bash scripts/uninstall.sh [--prefix DIR]
set -euo pipefail

usage() { echo "usage: bash scripts/uninstall.sh [--prefix DIR]" >&2; exit 2; }
prefix="$HOME/.local"
while (($#)); do
  case "$1" in
    --prefix) (($# >= 2)) || usage; prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    *) usage ;;
  esac
done
[[ -d "$prefix" ]] || { echo "uninstall.sh: $prefix is not a folder" >&2; exit 1; }
prefix=$(cd "$prefix" && pwd -P)
record="$prefix/share/pellan/installed-files"
[[ -f "$record" ]] || { echo "uninstall.sh: Pellan is not installed in $prefix (no $record)" >&2; exit 1; }

program="$prefix/bin/pellan"
# The launch-at-login entry is Pellan's when it runs this program.
autostart="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/app.pellan.pellan.desktop"
if [[ -f "$autostart" ]] && grep -qxF -e "Exec=$program --autostart" -e "Exec=\"$program\" --autostart" "$autostart"; then
  rm -f "$autostart"
fi

folders=()
while IFS= read -r file; do
  [[ -n "$file" ]] || continue
  case "$file" in
    "$prefix"/*) ;;
    *) echo "uninstall.sh: skipping $file, which is outside $prefix" >&2; continue ;;
  esac
  rm -f "$file"
  folders+=("$(dirname "$file")")
done <"$record"
# What a self-update leaves beside the program: the previous one, a failed restart's note.
rm -f "$prefix/bin/.pellan.previous" "$prefix/bin/.pellan.update-failed"

applications="$prefix/share/applications"
hicolor="$prefix/share/icons/hicolor"
if command -v update-desktop-database >/dev/null 2>&1 && [[ -d "$applications" ]]; then
  update-desktop-database -q "$applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [[ -f "$hicolor/index.theme" ]]; then
  gtk-update-icon-cache -q -f "$hicolor" || true
fi
# A cache left alone in its folder described only Pellan.
for cache in "$applications/mimeinfo.cache" "$hicolor/icon-theme.cache"; do
  folder=$(dirname "$cache")
  if [[ -f "$cache" ]] && [[ "$(ls -A "$folder")" == "$(basename "$cache")" ]]; then
    rm -f "$cache"
    folders+=("$folder")
  fi
done

# Folders the install made and nothing else uses now, up to the prefix itself.
for folder in "${folders[@]}"; do
  while [[ "$folder" == "$prefix"/* ]] && rmdir "$folder" 2>/dev/null; do
    folder=$(dirname "$folder")
  done
done
echo "Pellan is uninstalled from $prefix."
