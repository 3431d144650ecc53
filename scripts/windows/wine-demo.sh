# The demo world for the Windows program under Wine, as a user's machine has
# it: a Wine prefix of its own (VRMT_WINEPREFIX, default build/wine-demo), the
# demo installation of Prepar3D named in the registry (SetupPath), its
# ProgramData files under C:\ProgramData, the program folder of the demo world
# with vormeth.exe in it, SimConnect.cfg in the Wine user's Documents naming
# the simulator stand-in's TCP port, and the service stand-in's address in the
# environment. Sourced by the Windows scripts; needs top and linbin (the Linux
# build folder with the stand-ins and the demo world). Everything it starts
# ends with the script (an EXIT trap).

export WINEPREFIX=${VRMT_WINEPREFIX:-$top/build/wine-demo}
export WINEDEBUG=${WINEDEBUG:--all}
# Every Windows program, Wine's own among them, starts through wine-start (the
# same address space at every start: none ends before it runs).
wine() { "$top/scripts/windows/wine-start" "$@"; }
wineboot() { wine wineboot.exe "$@"; }
wine_demo_pids=()

wine_demo_stop() {
  local pid
  for pid in "${wine_demo_pids[@]}"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  wine_demo_pids=()
  wine_server_end
}

# Ends the prefix's wineserver and waits (bounded) until it is gone: a script
# that follows at once must not find it still ending.
wine_server_end() {
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}

# One wineserver for the whole script, persistent. It may run already (wineboot
# leaves one behind for a while): `wineserver -p` then ends with status 2, which
# is no failure.
wine_server_persist() { wineserver -p >/dev/null 2>&1 </dev/null || true; }
trap wine_demo_stop EXIT

# The Wine user's folders as the program sees them.
wine_demo_user() { echo "$WINEPREFIX/drive_c/users/$(id -un)"; }
wine_demo_appdata() { echo "$(wine_demo_user)/AppData/Roaming"; }

# A Unix path as Wine names it (drive Z: is the root).
wine_demo_winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

wine_demo_prepare() {  # run folder, vormeth.exe
  local run=$1 exe=$2
  command -v wine >/dev/null || { echo "wine is not installed (scripts/test windows installs it)" >&2; return 1; }
  [ -x "$linbin/tools/simstandin/vrmt-simstandin" ] && [ -d "$linbin/demo/program" ] || {
    echo "no stand-ins or demo world in $linbin (ninja -C build vrmt-simstandin vrmt-servicestandin vrmt_demo_world)" >&2
    return 1
  }
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Its own output to a file: Wine's services started now would keep a pipe open.
    wineboot -i >"$WINEPREFIX.boot.log" 2>&1
  fi
  wine_server_persist
  # Wine's services start now, their output to a file (never to a caller's pipe).
  wineboot >"$WINEPREFIX.boot.log" 2>&1
  # Without a window manager Wine draws the frame itself; a window the (absent)
  # manager was to handle would be waited for 2 s on every hide.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  rm -rf "$run"
  mkdir -p "$run"
  cp -a "$linbin/demo/." "$run/"
  cp "$exe" "$run/program/vormeth.exe"
  wine reg add 'HKLM\SOFTWARE\Lockheed Martin\Prepar3D v5' /v SetupPath \
    /d "$(wine_demo_winpath "$run/Prepar3D v5")\\" /f >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/drive_c/ProgramData"
  cp -a "$run/ProgramData/." "$WINEPREFIX/drive_c/ProgramData/"
  # A first start: no options, no data folder.
  rm -rf "$(wine_demo_appdata)/VRMT_P3D"
}

wine_demo_start_standins() {  # run folder
  local run=$1 lat=52.3086 lon=4.7639 elev=-11 heading=183 port= url=
  # The output files exist before the stand-ins start: the loop below reads them
  # at once (sed on a missing file ends with status 2, and with set -e and
  # pipefail the script with it, without a word).
  : >"$run/simstandin.txt"
  : >"$run/servicestandin.txt"
  "$linbin/tools/simstandin/vrmt-simstandin" --port4 0 --port6 0 --no-pipe --airport "$lat" "$lon" "$elev" \
    --user-stand 0 1.6 --summary 5 >"$run/simstandin.txt" 2>&1 &
  wine_demo_pids+=($!)
  "$linbin/tools/servicestandin/vrmt-servicestandin" --port 0 --airport "EHAM,$lat,$lon,$elev,$heading" \
    --downloads "$run/downloads" >"$run/servicestandin.txt" 2>&1 &
  wine_demo_pids+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening: IPv4 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/simstandin.txt" 2>/dev/null | head -n1 || true)
    url=$(sed -n 's/^service stand-in at \(http:[^ ,]*\).*/\1/p' "$run/servicestandin.txt" 2>/dev/null | head -n1 || true)
    [ -n "$port" ] && [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$port" ] && [ -n "$url" ] || { echo "the stand-ins did not start" >&2; cat "$run"/*standin.txt >&2; return 1; }
  mkdir -p "$(wine_demo_user)/Documents"
  printf '[SimConnect]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$port" >"$(wine_demo_user)/Documents/SimConnect.cfg"
  export VRMT_SERVICE_URL=$url VRMT_DOWNLOAD_URL=$url/downloads/ VRMT_SERVICE_KEY=demo-key
  echo "simulator stand-in on 127.0.0.1:$port (SimConnect.cfg in the Wine user's Documents), service stand-in at $url"
}
