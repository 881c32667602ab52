#!/usr/bin/env bash
# The technician's zip holds what a machine without Qt or MinGW needs: the
# tool, the uploader, both platform plugins and the README, and every DLL that
# any program or plugin in it imports is either in it or one of Windows' own
# (the system folder of a fresh Wine prefix stands in for a bare Windows).
#   check_zip.sh WINE_ENV ZIP
set -euo pipefail
env_file=$(realpath "$1") zip=$(realpath "$2")
source "$env_file"
run="$(cd "$(dirname "$0")/../../tools/windows" && pwd)/wine-run"
"$run" "$env_file" cmd /c exit 0  # the prefix, made on first use
system=$KF_WINEPREFIX/drive_c/windows/system32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
app=$work/KestrelFlash-win64
for f in KestrelFlashV103.exe kf-espota.exe platforms/qwindows.dll platforms/qoffscreen.dll README-ja.txt \
         Qt6Core.dll Qt6SerialPort.dll libstdc++-6.dll libwinpthread-1.dll; do
  [[ -f $app/$f ]] || { echo "missing from the zip: $f"; exit 1; }
done
grep -q "まだ動作を確認していません" "$app/README-ja.txt"
# UTF-8 with its byte-order mark (older editors read it so, and not as
# Shift_JIS), CRLF line ends for Notepad.
[[ $(head -c 3 "$app/README-ja.txt" | od -An -tx1 | tr -d ' \n') == efbbbf ]] ||
  { echo "README-ja.txt has no UTF-8 byte-order mark"; exit 1; }
[[ $(grep -c $'\r$' "$app/README-ja.txt") -eq $(wc -l <"$app/README-ja.txt") ]] ||
  { echo "README-ja.txt has lines without CRLF"; exit 1; }
# What the first start on a Japanese PC needs: a half-width folder, past
# SmartScreen, the firewall's administrator.
for text in 'C:\KestrelFlash' '「詳細情報」' '「実行」' '実行パスのエラー' '管理者'; do
  grep -qF "$text" "$app/README-ja.txt" || { echo "README-ja.txt does not say: $text"; exit 1; }
done
missing=0
while IFS= read -r -d '' pe; do
  while read -r dll; do
    [[ -f $app/$dll || -f $system/${dll,,} || -f $system/$dll ]] && continue
    # API sets: names the Windows loader maps onto its own DLLs, not files.
    [[ ${dll,,} == api-ms-win-* || ${dll,,} == ext-ms-win-* ]] && continue
    echo "${pe#"$app"/} imports $dll, which is neither in the zip nor a Windows DLL"
    missing=1
  done < <(x86_64-w64-mingw32-objdump -p "$pe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$app" \( -name '*.exe' -o -name '*.dll' \) -print0)
# Nothing of the build machine's paths or debug leftovers rides along.
[[ -z $(find "$app" -name '*.a' -o -name '*.debug' -o -name '*.pdb') ]]
while IFS= read -r -d '' pe; do
  if x86_64-w64-mingw32-objdump -h "$pe" | grep -q ' \.debug_'; then
    echo "${pe#"$app"/} keeps debug sections"
    missing=1
  fi
done < <(find "$app" \( -name '*.exe' -o -name '*.dll' \) -print0)
# A double-click opens the window only (subsystem 2, Windows GUI); the
# uploader is run with its output captured, so it stays a console program.
subsystem() { x86_64-w64-mingw32-objdump -p "$app/$1" | awk '$1 == "Subsystem" { print $2 + 0 }'; }
[[ $(subsystem KestrelFlashV103.exe) == 2 ]] || { echo "KestrelFlashV103.exe is no Windows GUI program"; missing=1; }
[[ $(subsystem kf-espota.exe) == 3 ]] || { echo "kf-espota.exe is no console program"; missing=1; }
# The icon, the manifest (DPI awareness, long paths) and the version information.
resources=$(x86_64-w64-mingw32-strings -a "$app/KestrelFlashV103.exe")
for text in PerMonitorV2 longPathAware; do
  [[ $resources == *"$text"* ]] || { echo "the manifest lacks $text"; missing=1; }
done
# The Japanese name in the version information (UTF-16 text).
python3 -c 'import sys; sys.exit("ファームウェアアップデート".encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
  "$app/KestrelFlashV103.exe" || { echo "the version information lacks the product's Japanese name"; missing=1; }
((missing == 0))
echo "zip: $(find "$app" -type f | wc -l) files, every import resolved"
