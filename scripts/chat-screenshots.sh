#!/usr/bin/env bash
# Makes the README's pictures of an exported conversation page and of the
# index, from the sample chats, with headless Chromium.
#   scripts/chat-screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QUARNEL_BUILD_DIR:-$root/build}}
tool="$build/bin/chats_export_plain"
[ -x "$tool" ] || { echo "chats_export_plain is not built in $build (run scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-chat-shots-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$root/tools/samples/wechat_chats.py" "$work/EnMicroMsg.db" "$work/account" >/dev/null
# Times as a user in China sees them.
TZ=Asia/Shanghai "$tool" "$work/EnMicroMsg.db" "$work/account" "$work/聊天记录" >/dev/null

shot() { # page width height picture
  chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$work/profile" --force-device-scale-factor=1 --window-size="$2,$3" \
    --screenshot="$4" "file://$1" >/dev/null 2>&1
  echo "$4"
}
mkdir -p "$root/docs/screenshots"
shot "$work/聊天记录/chats/wxid_zhang3.html" 900 1500 "$root/docs/screenshots/chat-page.png"
shot "$work/聊天记录/index.html" 900 640 "$root/docs/screenshots/chat-index.png"
