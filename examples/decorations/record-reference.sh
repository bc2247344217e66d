#!/usr/bin/env bash
# Records what headless Chromium gives decorations.html into reference.json
# and reference.png beside it: see ../record-reference.sh.
exec "$(dirname "$0")/../record-reference.sh" decorations
