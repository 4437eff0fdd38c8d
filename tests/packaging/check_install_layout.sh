#!/usr/bin/env bash
# Installs the build into a throw-away prefix and checks that a desktop finds everything it needs:
# the executable, the desktop entry that claims nxm:// links, the icon and the AppStream metadata,
# the last two checked by the validators Debian ships.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

app_id=app.zentrova.Zentrova
desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
for f in "$prefix/bin/zentrova" "$desktop" "$metainfo" "$prefix/share/icons/hicolor/256x256/apps/$app_id.png"; do
  [ -e "$f" ] || { echo "missing after install: $f"; exit 1; }
done
[ -x "$prefix/bin/zentrova" ] || { echo "not executable: $prefix/bin/zentrova"; exit 1; }
grep -qx 'MimeType=x-scheme-handler/nxm;' "$desktop" || { echo "the desktop entry does not claim nxm:// links"; exit 1; }
grep -q "^Exec=$prefix/bin/zentrova %u\$" "$desktop" || { echo "the desktop entry does not start the installed program:"; grep ^Exec "$desktop"; exit 1; }

desktop-file-validate "$desktop"
if command -v appstreamcli >/dev/null; then
  # Without network the validator cannot check the URLs; everything else must pass.
  appstreamcli validate --no-net --pedantic "$metainfo"
fi
echo "install layout ok"
