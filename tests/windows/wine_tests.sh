#!/usr/bin/env bash
# The Windows programs under Wine against the Linux build, on the same
# inputs: the command line tool's outputs byte for byte, the sync against the
# Linux contest server on loopback (127.0.4.x), and the window driven with
# real X key events under Xvfb (its Save must write the bytes the Linux
# window writes); and the installer: a silent install, the installed window,
# a silent uninstall.
#
# Usage (inside an X server, e.g. xvfb-run):
#   tests/windows/wine_tests.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
# LINUX_BUILD_DIR needs tilebreaker, tilebreaker-cli, tilebreaker-server and
# fixture_writer and wm_close; WINDOWS_BUILD_DIR tilebreaker.exe and
# tilebreaker-cli.exe, the zip's folder and the installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lin=$(cd "$1" && pwd)/bin
win_root=$(cd "$2" && pwd)
win=$win_root/bin
export LANG=C.UTF-8 LC_ALL=C.UTF-8  # Wine turns UTF-8 arguments into wide ones
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tb-wine.XXXXXX")
server_pid=""
stall_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n $stall_pid ]] && kill "$stall_pid" 2>/dev/null || true
  WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# No menu entries or icons of the test's shortcuts in the Linux desktop.
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
failures=0
pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
same_files() {  # name, file, file
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1 ($2 and $3 differ)"; fi
}
cli_lin() { "$lin/tilebreaker-cli" "$@"; }
cli_win() { wine "$win/tilebreaker-cli.exe" "$@"; }

echo "==> Wine prefix"
wineboot -i >/dev/null 2>&1
cd "$tmp"

# A dataset in a folder with Cyrillic letters and a space in its name.
data="данные тайлов"
"$lin/fixture_writer" "$data" 16

echo "==> the C runtimes' sqrt and pow: every squared distance"
"$lin/number_tables" >tables-lin.txt
wine "$win/number_tables.exe" | tr -d '\r' >tables-win.txt
same_files "distances and gradient table (195,076 values)" tables-lin.txt tables-win.txt

echo "==> command line tool: Windows against Linux"
compare_cli() {  # name, args... ; {out} in the args is the output file
  local name=$1
  shift
  local lin_args=() win_args=()
  for a in "$@"; do
    lin_args+=("${a//\{out\}/out-lin.png}")
    win_args+=("${a//\{out\}/out-win.png}")
  done
  rm -f out-lin.png out-win.png
  local lin_status=0 win_status=0
  cli_lin "${lin_args[@]}" >lin.out 2>lin.err || lin_status=$?
  cli_win "${win_args[@]}" >win.out 2>win.err || win_status=$?
  if [[ $lin_status != "$win_status" ]]; then
    fail "$name: exit status $lin_status on Linux, $win_status on Windows"
    cat win.err
    return
  fi
  same_files "$name: output" lin.out win.out
  [[ ! -e out-lin.png ]] || same_files "$name: written file" out-lin.png out-win.png
}
a="$data/unical/249.png"
b="$data/original_tiles/017.png"
compare_cli "diff (graded map)" diff "$a" "$b" --map "{out}"
compare_cli "diff (two-level map)" diff "$a" "$b" --threshold 40 --map "{out}"
compare_cli "compose" compose "$data/original_tiles/003.png" "$data/original_tiles/120.png" \
  "$data/original_masks/corner_2.png" "$data/original_tiles/266.png" \
  "$data/original_masks/half_4.png" --out "{out}"
compare_cli "layer-order" layer-order --layers 4 --masks 0x56,17,200
compare_cli "render" render --dir "$data" --tile 249 --out "{out}"
compare_cli "verify (no records)" verify --dir "$data"
compare_cli "unknown command" no-such-command

# The Windows programs are built without libimagequant (the median cut is
# there).
palette_status=0
cli_win demo --dir palette-demo --size 8 --palette >/dev/null 2>win.err || palette_status=$?
if [[ $palette_status == 2 ]] && grep -q "not available in this build" win.err &&
  [[ ! -e palette-demo ]]; then
  pass "demo --palette (libimagequant) refused (status 2)"
else
  fail "demo --palette on Windows: exit status $palette_status, $(tr -d '\r' <win.err)"
fi

echo "==> solve: the same records on both systems"
# The Linux build picks the widest of its per-level loops; the Windows build
# has only the baseline ones. Both must write the same table.
solve_args=(solve --dir "$data" --tiles 0-299 --threads 2 --effort 20)
cli_lin "${solve_args[@]}" --table solved-lin.bin >/dev/null
if cli_win "${solve_args[@]}" --table solved-win.bin >/dev/null; then
  same_files "solve: written table" solved-lin.bin solved-win.bin
else
  fail "solve on Windows: exit status $?"
fi

echo "==> window: the same keys on Linux and on Windows"
# Every visible top-level window: id and name.
windows() {
  local id
  for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
    echo "$id $(xdotool getwindowname "$id" 2>/dev/null)"
  done
}
title="Конкурсный разбор тайлов Ворнис"
# Return into a window through the X input path (XTest), as a user's key.
press_return() {  # window id
  xdotool windowfocus --sync "$1" 2>/dev/null && xdotool key Return 2>/dev/null || true
}
# Dismisses message boxes (every visible window that is not the main one)
# with Return until the main window shows or `seconds` pass; prints the
# main window's id.
dismiss_until_main() {  # pid, seconds
  local end=$((SECONDS + $2)) main="" id name
  while ((SECONDS < end)) && kill -0 "$1" 2>/dev/null; do
    while read -r id name; do
      [[ -z $id ]] && continue
      if [[ $name == "$title" ]]; then
        main=$id
      else
        press_return "$id"
      fi
    done < <(windows)
    [[ -n $main ]] && break
    sleep 0.3
  done
  echo "$main"
}
# Dismisses message boxes for `seconds`.
dismiss_boxes() {  # seconds
  local end=$((SECONDS + $1)) id name
  while ((SECONDS < end)); do
    while read -r id name; do
      [[ -z $id || $name == "$title" ]] && continue
      press_return "$id"
    done < <(windows)
    sleep 0.3
  done
}
# Save through the menu bar with real keys: F10 opens the bar (GTK: the
# first menu; Windows: selects its title), Down reaches Файл's first item,
# Сохранить, on both, and Return chooses it. The button's place in the
# window depends on each system's menu bar and frame.
save_by_menu() {  # window id
  xdotool windowfocus --sync "$1"
  xdotool key --delay 300 F10 Down Return
}
# Closes the main window as the window manager's close button does: the
# process must end by itself with status 0.
close_window() {  # label, pid, main window id
  "$lin/wm_close" "$3"
  local end=$((SECONDS + 30))
  while kill -0 "$2" 2>/dev/null && ((SECONDS < end)); do sleep 0.2; done
  kill -0 "$2" 2>/dev/null && kill "$2" 2>/dev/null
  local status=0
  wait "$2" 2>/dev/null || status=$?
  if [[ $status == 0 ]]; then pass "window ($1): closed with status 0"; else
    fail "window ($1): closed with status $status"; fi
  return 0
}
# Starts the window in `dir`, presses the keys, saves, closes.
run_window() {  # label, dir, command...
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && exec "$@") >/dev/null 2>&1 &
  local pid=$!
  local main
  main=$(dismiss_until_main "$pid" 90)
  if [[ -z $main ]]; then
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  sleep 1
  xdotool windowfocus --sync "$main"
  # Layer count 3, candidates of layers 0..2 stepped, layer 0 back once.
  xdotool key --delay 150 3 q q q w w e a r 2 3
  sleep 0.5
  save_by_menu "$main"
  dismiss_boxes 6
  close_window "$label" "$pid" "$main"
}
for side in lin win; do
  rm -rf "window-$side"
  cp -r "$data" "window-$side"
  printf '0123ABCD-89ABCDEF-00000000-FFFFFFFF' >"window-$side/uuid.txt"
  # No server listens there: the exchanges fail at once and say so.
  printf '127.0.4.9\r\n' >"window-$side/server.txt"
done
run_window Linux window-lin env -u TILEBREAKER_SERVER XDG_CONFIG_HOME="$tmp/config" "$lin/tilebreaker" || fail "window (Linux) did not open"
run_window Windows window-win env -u TILEBREAKER_SERVER wine "$win/tilebreaker.exe" || fail "window (Windows) did not open"
if [[ -f window-win/breaked.bin && -f window-lin/breaked.bin ]]; then
  same_files "window: Save writes the same breaked.bin" window-lin/breaked.bin window-win/breaked.bin
  same_files "window: Save writes the same last" window-lin/last window-win/last
  if cmp -s window-win/breaked.bin <(head -c 139216 /dev/zero); then
    fail "window: the keys changed nothing"
  fi
else
  fail "window: Save wrote no breaked.bin (Linux: $(ls window-lin | tr '\n' ' '); Windows: $(ls window-win | tr '\n' ' '))"
fi

echo "==> window: start-up refusals end with status -1"
refusal() {  # name, file, contents
  rm -rf refuse
  cp -r "$data" refuse
  printf '%s' "$3" >"refuse/$2"
  local status=0
  (cd refuse && env -u TILEBREAKER_SERVER wine "$win/tilebreaker.exe") >/dev/null 2>&1 &
  local pid=$!
  dismiss_boxes 1
  local end=$((SECONDS + 60))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do dismiss_boxes 1; done
  wait "$pid" || status=$?
  if [[ $status == 255 ]]; then pass "$1: status 255"; else fail "$1: status $status"; fi
  [[ ! -e refuse/breaked.bin && ! -e refuse/last ]] || fail "$1: files written"
}
refusal "malformed uuid.txt" uuid.txt "123456789-0-0-0"
refusal "server.txt without an address" server.txt "contest-server"

echo "==> records saved by the Windows window: render and verify"
compare_cli "render (saved records)" render --dir window-win --tile 249 --out "{out}"
compare_cli "verify (saved records)" verify --dir window-win

echo "==> installer: silent install, the installed window, silent uninstall"
# The Windows user's folder for an environment variable, e.g. LOCALAPPDATA.
user_folder() {
  wine cmd /c echo "%$1%" | tr -d '\r'
}
# The values of a registry key and its subkeys, one "name=value" a line;
# nothing when the key does not exist. (reg query prints in the console's code page, which
# has no Cyrillic; the exported file is UTF-16.)
reg_values() {  # key
  rm -f key.reg
  wine reg export "$1" key.reg /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 key.reg | tr -d '\r' | python3 -c '
import re, sys
for name, value in re.findall(r"^\"(.*?)\"=(.*)$", sys.stdin.read(), re.M):
    text = re.fullmatch(r"\"((?:[^\"\\]|\\.)*)\"", value)  # a string; else dword:..., hex:...
    print(name + "=" + (re.sub(r"\\(.)", r"\1", text[1]) if text else value))'
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tilebreaker'
product="Разбор тайлов"
setup=$(ls "$win_root"/tilebreaker-setup-*.exe 2>/dev/null | head -n 1 || true)
stage=$(ls -d "$win_root"/zip/tilebreaker-*-win64 2>/dev/null | head -n 1 || true)
[[ -n $setup && -n $stage ]] || fail "no installer or zip folder in $win_root"
inst_win="$(user_folder LOCALAPPDATA)\Programs\tilebreaker"
inst=$(winepath -u "$inst_win")
shortcut=$(winepath -u "$(user_folder APPDATA)\Microsoft\Windows\Start Menu\Programs\\$product.lnk")
status=0
wine "$setup" /S || status=$?
if [[ $status == 0 ]] && diff -r -x uninstall.exe "$stage" "$inst" >install.diff; then
  pass "install: the zip's files in %LOCALAPPDATA%\\Programs\\tilebreaker (status 0)"
else
  fail "install: status $status, the installed files differ from the zip's"
  cat install.diff
fi
[[ -f $inst/uninstall.exe ]] || fail "install: no uninstaller"
# The shortcut runs the installed window with --choose-dir.
if [[ -f $shortcut ]] && python3 - "$shortcut" "$inst_win\\tilebreaker.exe" <<'PY'; then
import sys
link = open(sys.argv[1], "rb").read()
sys.exit(0 if "--choose-dir".encode("utf-16-le") in link and
         sys.argv[2].encode("utf-16-le") in link else 1)
PY
  pass "install: the Start-menu shortcut \"$product\" runs tilebreaker.exe --choose-dir"
else
  fail "install: no Start-menu shortcut to tilebreaker.exe --choose-dir ($shortcut)"
fi
reg_values "$uninstall_key" >key.txt
if grep -qxF "DisplayName=$product" key.txt &&
  grep -qxF "UninstallString=\"$inst_win\\uninstall.exe\"" key.txt; then
  pass "install: the uninstaller is registered for the user"
else
  fail "install: the uninstall key is wrong or missing"
  cat key.txt
fi

# The installed window, started from another folder with --dir, on a dataset
# beside the program's folder in %LOCALAPPDATA%\Programs: where an uninstaller
# that removed more than its own files (the program's folder's parent, or
# everything under %LOCALAPPDATA%) would take it.
installed_data=$(winepath -u "$(user_folder LOCALAPPDATA)\Programs\tilebreaker-данные")
rm -rf "$installed_data"
cp -r "$data" "$installed_data"
printf '0123ABCD-89ABCDEF-00000000-FFFFFFFF' >"$installed_data/uuid.txt"
printf '127.0.4.9\r\n' >"$installed_data/server.txt"
(cd / && exec env -u TILEBREAKER_SERVER wine "$inst/tilebreaker.exe" \
  --dir "$(winepath -w "$installed_data")") >/dev/null 2>&1 &
pid=$!
main=$(dismiss_until_main "$pid" 90)
if [[ -n $main ]]; then
  close_window "installed, --dir" "$pid" "$main"
else
  kill "$pid" 2>/dev/null || true
  fail "window (installed, --dir) did not open"
fi
# Every file of a folder with its MD5, by path; nothing when it is gone.
file_sums() {  # folder
  [[ -d $1 ]] || return 0
  (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2)
}
file_sums "$installed_data" >data-before.txt
# The window's settings: its frame's place and size at least, written on close.
settings_key='HKCU\Software\tilebreaker'
reg_values "$settings_key" >settings-before.txt

status=0
wine "$inst/uninstall.exe" /S || status=$?
# The uninstaller runs on from a copy of itself: wait until it is done.
end=$((SECONDS + 60))
while [[ -e $inst || -e $shortcut ]] && ((SECONDS < end)); do sleep 0.3; done
while [[ -n $(reg_values "$uninstall_key") ]] && ((SECONDS < end)); do sleep 0.5; done
if [[ $status == 0 && ! -e $inst && ! -e $shortcut && -z $(reg_values "$uninstall_key") ]]; then
  pass "uninstall: files, shortcut and key removed"
else
  fail "uninstall: status $status; left: $(ls "$inst" 2>/dev/null | tr '\n' ' ')$([[ -e $shortcut ]] && echo " shortcut")"
fi
file_sums "$installed_data" >data-after.txt
if [[ ! -d $installed_data ]]; then
  fail "uninstall: the dataset folder beside the program's is gone"
else
  same_files "uninstall: the dataset folder beside the program's untouched" data-before.txt data-after.txt
fi
reg_values "$settings_key" >settings-after.txt
if [[ ! -s settings-before.txt ]]; then
  fail "uninstall: the window wrote no settings to keep ($settings_key)"
elif cmp -s settings-before.txt settings-after.txt; then
  pass "uninstall: the window's settings kept"
else
  fail "uninstall: the window's settings changed or are gone"
  diff settings-before.txt settings-after.txt || true
fi

echo "==> sync: Windows client, Linux server"
mkdir -p server-data
# The fixture holds only some of the contest tiles' images.
"$lin/tilebreaker-server" --data server-data --assets "$data" --listen 127.0.4.1 \
  --allow-incomplete-assets >server.log 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.4.1/5000) 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$server_pid" 2>/dev/null || { fail "the Linux server did not start"; cat server.log; }
# The Windows client uploads the window's records (the address from
# server.txt), a fresh Linux directory downloads and merges them.
mkdir -p sync-win sync-lin
cp window-win/breaked.bin window-win/uuid.txt sync-win/
printf ' 127.0.4.1\n' >sync-win/server.txt
status=0
(env -u TILEBREAKER_SERVER wine "$win/tilebreaker-cli.exe" sync --dir sync-win >sync-win.out 2>&1) || status=$?
if [[ $status == 0 ]] && grep -q "uploaded to 127.0.4.1:5000" sync-win.out; then
  pass "sync: upload and download from Windows (address from server.txt)"
else
  fail "sync from Windows: status $status"
  cat sync-win.out
fi
cli_lin sync --dir sync-lin --server 127.0.4.1 >sync-lin.out 2>&1 || fail "sync from Linux"
same_files "sync: the Linux directory merged the Windows records" window-win/breaked.bin sync-lin/breaked.bin
# And back: a record only the Linux side has reaches the Windows directory.
status=0
(wine "$win/tilebreaker-cli.exe" sync --dir sync-win --server 127.0.4.1 >sync-win2.out 2>&1) || status=$?
[[ $status == 0 ]] || fail "second sync from Windows: status $status"
same_files "sync: both directories hold the server's table" sync-lin/breaked.bin sync-win/breaked.bin

echo "==> sync: a stalled server is given up on within the bounds"
# Accepts connections and never answers.
python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.4.2", 5000)); s.listen(8)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' &
stall_pid=$!
sleep 0.5
mkdir -p sync-stall
cp sync-win/breaked.bin sync-win/uuid.txt sync-stall/
start=$SECONDS
status=0
(wine "$win/tilebreaker-cli.exe" sync --dir sync-stall --server 127.0.4.2 >stall.out 2>&1) || status=$?
took=$((SECONDS - start))
# Upload: 60 s for the answer; download: 10 s; plus Wine's start-up.
if [[ $status == 1 ]] && ((took >= 65 && took <= 100)); then
  pass "sync: stalled server given up after $took s, status 1"
else
  fail "sync: stalled server: status $status after $took s"
  cat stall.out
fi
same_files "sync: a failed exchange leaves the records" sync-win/breaked.bin sync-stall/breaked.bin

echo
if ((failures)); then
  echo "$failures Wine test(s) failed"
  exit 1
fi
echo "all Wine tests passed"
