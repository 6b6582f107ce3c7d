#!/usr/bin/env bash
# Installs everything Talonby needs, builds it and starts the application.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/setup.sh" "$here/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built Talonby in build/. No display is set: start it on a desktop with build/app/talonby" >&2
  echo "(or without a screen: xvfb-run build/app/talonby)." >&2
  exit 1
fi
exec "$here/build/app/talonby" "$@"
