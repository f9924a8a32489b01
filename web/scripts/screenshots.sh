#!/usr/bin/env bash
# Takes screenshots of the sign-in screen and its steps, light and dark, with headless
# Chromium against the built page and the preview (fake/preview.ts: the fake desk and a canned server). Usage: scripts/screenshots.sh OUT_DIR [PORT]
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?output directory}
port=${2:-18731}
mkdir -p "$out"
site=$(mktemp -d)
cp -r "$web/dist/." "$site/"
(cd "$web" && npm run --silent build:preview >/dev/null)
cp "$web/fake/dist/preview.js" "$site/"
sed -i 's|<title>VelmorDesk Agent</title>|&\n    <script src="./preview.js"></script>|' "$site/index.html"
/usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >/dev/null 2>&1 &
server=$!
trap 'kill $server; rm -rf "$site"' EXIT
sleep 0.5
for theme in light dark; do
  for view in credentials workspaces mfa error; do
    profile=$(mktemp -d)
    chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
      --disable-sync --no-first-run --user-data-dir="$profile" --virtual-time-budget=5000 --hide-scrollbars \
      --window-size=380,640 --screenshot="$out/signin-$view-$theme.png" \
      "http://127.0.0.1:$port/index.html?view=$view&theme=$theme" >/dev/null 2>&1
    rm -rf "$profile"
  done
done
ls "$out"
