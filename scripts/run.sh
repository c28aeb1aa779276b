#!/usr/bin/env bash
# Builds the tool and opens its window; without a display it runs offscreen and saves a
# picture of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh debug
exe=build/debug/src/app/zelma
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    shot="$PWD/build/zelma-window.png"
    echo "No display: running the window offscreen."
    QT_QPA_PLATFORM=offscreen "$exe" --screenshot "$shot"
    echo "Picture of the window: $shot"
else
    exec "$exe"
fi
