#!/bin/sh
# Checks the desktop entry and AppStream metadata as the distribution's tools
# do, that they, the icon and the app agree on the desktop id, and that both
# speak each language the app is translated into (app/i18n/languages.txt).
#
#   packaging/check_linux_metadata.sh <desktop id>
set -eu
cd "$(dirname "$0")/.."
id=${1:?usage: check_linux_metadata.sh <desktop id>}
dir=packaging/linux

for f in "$dir/$id.desktop" "$dir/$id.metainfo.xml" "$dir/$id.svg"; do
  [ -f "$f" ] || { echo "check: missing $f" >&2; exit 1; }
done
desktop-file-validate "$dir/$id.desktop"
appstreamcli validate --no-net "$dir/$id.metainfo.xml"

fail() { echo "check: $*" >&2; exit 1; }
# The app writes its autostart entry under this id and names its icon by it.
grep -q "DesktopId\[\] = \"$id\";" app/desktop/app_identity.h || fail "app/desktop/app_identity.h does not name $id"
grep -qx "Icon=$id" "$dir/$id.desktop" || fail "the desktop entry's icon is not $id"
grep -qx "Exec=quimble" "$dir/$id.desktop" || fail "the desktop entry does not run quimble"
grep -q "InstalledProgram\[\] = \"quimble\";" app/desktop/app_identity.h ||
  fail "app/desktop/app_identity.h does not name the installed program quimble"
grep -q "<id>$id</id>" "$dir/$id.metainfo.xml" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$dir/$id.metainfo.xml" ||
  fail "the metainfo does not launch $id.desktop"

# The menu entry, the store listing and the manual page in each of the app's
# languages. The name is the brand and stays as it is.
desktop=$dir/$id.desktop
metainfo=$dir/$id.metainfo.xml
paragraphs=$(grep -c '^ *<p>' "$metainfo")
languages=""
for lang in $(cat app/i18n/languages.txt); do
  languages="$languages $lang"
  for key in GenericName Comment Keywords; do
    grep -q "^$key\[$lang\]=." "$desktop" || fail "the desktop entry has no $key[$lang]"
  done
  [ -f "$dir/man/quimble.$lang.1" ] || fail "no manual page in $lang ($dir/man/quimble.$lang.1)"
  grep -q "<summary xml:lang=\"$lang\">" "$metainfo" || fail "the metainfo has no $lang summary"
  n=$(grep -c "^ *<p xml:lang=\"$lang\">" "$metainfo" || true)
  [ "$n" -eq "$paragraphs" ] ||
    fail "the metainfo's description has $n $lang paragraphs for $paragraphs English ones"
done
[ -n "$languages" ] || fail "no translations in app/i18n"
echo "check: $id: desktop entry, metainfo, icon and app agree; translated into$languages"
