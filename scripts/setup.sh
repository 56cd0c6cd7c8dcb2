#!/usr/bin/env bash
# Installs what building (and, with "test", testing) needs on Debian 12; installs nothing that is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(g++ cmake make pkg-config libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev
            libgtest-dev libqpdf-dev zlib1g-dev nodejs npm fonts-noto-cjk fonts-noto-color-emoji)
# acl and attr: the end-to-end tests read a saved file's ACL and extended attributes with getfacl and getfattr.
test_pkgs=(webkit2gtk-driver xvfb xauth xdotool x11-utils poppler-utils qpdf chromium imagemagick
           clang-format acl attr)

want=("${build_pkgs[@]}")
if [ "${1:-}" = "test" ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  # A machine may carry a newer node outside Debian's packages; that one serves as well.
  case "$p" in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Dovetome needs these Debian packages. Install them, then run this command again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's Chromium and WebKitGTK move with security updates: every test report names the ones it ran on.
if [ "${1:-}" = "test" ]; then
  echo "setup: Chromium $(dpkg-query -W -f='${Version}' chromium), WebKitGTK $(dpkg-query -W -f='${Version}' libwebkit2gtk-4.1-0)"
fi

# npm ci only when the installed tree is missing or older than the lock file.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund
fi
node scripts/vendor.mjs >/dev/null
