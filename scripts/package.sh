#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it from
# outside: lists its files and its control data, runs lintian on it,
# validates its AppStream metainfo and its desktop entry, and reads its
# manual pages. Installs what is missing first, as the other commands do.
#   ./scripts/package.sh        # the package in build/, checked
# Exits non-zero when the package cannot be made, or when a check reports
# an error.
set -euo pipefail
# shellcheck source=deps.sh
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

korvalen_install_missing "${KORVALEN_PACKAGES[@]}" "${KORVALEN_PACKAGE_CHECK_PACKAGES[@]}"
korvalen_configure "$KORVALEN_RELEASE_DIR" "${KORVALEN_RELEASE_ARGS[@]}"
# Everything, as the test command builds it: cpack would build what is
# missing itself, but one job at a time.
cmake --build "$KORVALEN_RELEASE_DIR" -j"$KORVALEN_JOBS"

korvalen_log "Building the package"
rm -f "$KORVALEN_RELEASE_DIR"/korvalen-player_*.deb
(cd "$KORVALEN_RELEASE_DIR" && cpack -G DEB >/dev/null)
debs=("$KORVALEN_RELEASE_DIR"/korvalen-player_*.deb)
deb="${debs[0]}"
[[ -f "$deb" ]] || { echo "cpack made no package" >&2; exit 1; }

korvalen_log "$deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
# What the package must hold.
for file in usr/bin/korvalen-player usr/bin/korvalen-play usr/bin/korvalen-tag \
  usr/share/applications/korvalen-player.desktop usr/share/metainfo/org.example.korvalen.player.metainfo.xml \
  usr/share/icons/hicolor/128x128/apps/korvalen-player.png usr/share/doc/korvalen-player/copyright \
  usr/share/doc/korvalen-player/changelog.gz usr/share/man/man1/korvalen-player.1.gz \
  usr/share/man/man1/korvalen-play.1.gz usr/share/man/man1/korvalen-tag.1.gz; do
  [[ -f "$unpacked/$file" ]] || { echo "The package lacks /$file" >&2; exit 1; }
done

korvalen_log "lintian"
# Errors fail the check; warnings and notes are shown.
lintian --fail-on error --display-info "$deb"

korvalen_log "AppStream metainfo"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/org.example.korvalen.player.metainfo.xml"

korvalen_log "Desktop entry"
desktop-file-validate "$unpacked/usr/share/applications/korvalen-player.desktop"

korvalen_log "Manual pages"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  # man's own checks: warnings of the formatter fail.
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)"
  [[ -z "$warnings" ]] || { echo "$page: $warnings" >&2; exit 1; }
done
korvalen_log "The package is fine: $deb"
