#!/bin/sh
# The Windows program in a program folder of its own beside both stand-in
# programs, under Wine, as with_standins.sh runs the Linux one: it connects to
# the simulator (over TCP, as SimConnect.cfg in the Wine user's Documents
# says), logs in, starts its readers, and ends with exit status 0 on its
# user's close (WM_CLOSE to its window). Its options lie in the Wine user's
# AppData, as on Windows. The service stand-in counts the logout it received.
# Arguments: vormeth.exe, the Linux build folder (stand-ins, vrmt-liverygen,
# vrmt-encrypt), the work folder, the source folder. WINEPREFIX: the prefix of
# the test run (a display: tests/tools/with_xvfb.sh).
exe=$1 linbin=$2 work=$3 top=$4
wine=$top/scripts/windows/wine-start
user=$WINEPREFIX/drive_c/users/$(id -un)
data=$user/AppData/Roaming/VRMT_P3D
cfg=$user/Documents/SimConnect.cfg
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
for tool in tools/simstandin/vrmt-simstandin tools/servicestandin/vrmt-servicestandin tools/liverygen/vrmt-liverygen \
  tools/datafile/vrmt-encrypt; do
  [ -x "$linbin/$tool" ] || { echo "no $linbin/$tool (ninja -C build vrmt-simstandin vrmt-servicestandin vrmt-liverygen vrmt-encrypt)"; exit 1; }
done
rm -rf "$work" "$data"
mkdir -p "$work" "$(dirname "$cfg")"
# The prefix is the test run's: a SimConnect.cfg found there is put back at the end.
[ -f "$cfg" ] && mv "$cfg" "$work/SimConnect.cfg.before"
cp "$exe" "$work/vormeth.exe"
. "$(dirname "$0")/program_folder.sh"
lay_out_program "$work" "$data" "$(winpath "$work/ai")" "$linbin/tools/liverygen/vrmt-liverygen" \
  "$linbin/tools/datafile/vrmt-encrypt" || exit 1
"$linbin/tools/simstandin/vrmt-simstandin" --port4 0 --no-pipe --airport 52.3086 4.7639 -11 > "$work/simstandin.txt" 2>&1 &
simpid=$!
"$linbin/tools/servicestandin/vrmt-servicestandin" --port 0 --airport EHAM,52.3086,4.7639 --rrl 500 --wrrl 500 \
  > "$work/servicestandin.txt" 2>&1 &
servicepid=$!
port= simport=
i=0
while [ $i -lt 100 ] && { [ -z "$port" ] || [ -z "$simport" ]; }; do
  port=$(sed -n 's/^service stand-in at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/servicestandin.txt" | head -n 1)
  simport=$(sed -n 's/^listening: IPv4 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/simstandin.txt" | head -n 1)
  [ -n "$port" ] && [ -n "$simport" ] || sleep 0.05
  i=$((i + 1))
done
if [ -z "$port" ] || [ -z "$simport" ]; then
  echo "the stand-ins did not start:"
  cat "$work/servicestandin.txt" "$work/simstandin.txt"
  kill -TERM $simpid $servicepid
  exit 1
fi
printf '[SimConnect]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$simport" > "$cfg"
cd "$work" || exit 1
VRMT_SERVICE_URL="http://127.0.0.1:$port" "$wine" "$work/vormeth.exe" > "$work/vormeth.txt" 2>&1 &
pid=$!
i=0
while [ $i -lt 600 ] && ! grep -q "Traffic Reader connected" Log.txt 2>/dev/null; do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
  i=$((i + 1))
done
"$top/scripts/windows/close-window"
i=0
while [ $i -lt 100 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
kill -9 $pid 2>/dev/null && echo "vormeth.exe still ran 10 s after its close"
wait $pid
rc=$?
kill -TERM $simpid $servicepid
wait $simpid $servicepid 2>/dev/null
rm -f "$cfg"
[ -f "$work/SimConnect.cfg.before" ] && mv "$work/SimConnect.cfg.before" "$cfg"
rm -rf "$data"
for line in "connected" "Authenticated at RT server" "Traffic Reader connected" "Exiting: USER CLOSED SIM" \
  "Session closed RT server"; do
  if ! grep -q "$line" Log.txt; then
    echo "Log.txt lacks '$line':"
    cat Log.txt
    exit 1
  fi
done
logouts=$(sed -n 's/^logouts received: //p' "$work/servicestandin.txt")
if [ "${logouts:-0}" -lt 1 ]; then
  echo "the service stand-in received no logout"
  exit 1
fi
if [ $rc -ne 0 ]; then
  echo "vormeth.exe exited with $rc"
  exit 1
fi
