#!/bin/sh
# The tray's own cost while it watches an unlocked vault, idle for DURATION
# seconds after a warm-up of WARMUP_SECONDS (default 3):
# - CPU of the tray, children excluded: user + system in clock ticks (whole
#   run and per idle minute) and, per thread, nanoseconds on CPU from
#   schedstat; the monitor thread's time per probe spawn and the main
#   thread's per wake-up;
# - memory at the end: RSS, PSS and the private part (USS) from smaps_rollup,
#   and a table per mapping from smaps;
# - the probe children (the stand-in tool, run through /usr/bin/time).
# Headless by default (no session bus); --registered runs a private session
# bus and an Xfce panel under Xvfb (bench/panel_session.py) and measures once
# the tray's item is registered there; --xembed the same with trayer, an X
# system tray, once GTK's icon is embedded. Goals: 6 MiB RSS and 6 ms of CPU a
# minute for the tray itself.
# Usage: bench/tray_usage.sh [--registered | --xembed] [BUILD_DIR | TRAY] [DURATION]
set -eu

mode=headless
case "${1:-}" in
--registered) mode=registered && shift ;;
--xembed) mode=xembed && shift ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
tray_exe=${1:-build-bench}
[ -d "$tray_exe" ] && tray_exe=$tray_exe/pellamy-tray
tray_exe=$(realpath "$tray_exe")
duration=${2:-60}
warmup=${WARMUP_SECONDS:-3}
work=$(mktemp -d)
daemon=
tray=
session=
cleanup() {
    for pid in $tray $daemon; do kill -TERM "$pid" 2>/dev/null || true; done
    [ -n "$session" ] && { exec 3>&-; wait "$session" || true; }
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Polls a condition every 50 ms for up to 20 s.
eventually() {
    tries=400
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

ln -s "$tray_exe" "$work/pellamy-tray"
# Each probe child is the stand-in, measured by time(1) on its way.
cat >"$work/pellamy" <<SCRIPT
#!/bin/sh
exec /usr/bin/time -a -o "$work/children" -f '%M %U %S' "$root/tools/pellamy" "\$@"
SCRIPT
chmod +x "$work/pellamy"
: >"$work/children"

home=$work/home
mkdir -p "$home"
"$root/tools/pellamy" --home "$home" daemon &
daemon=$!
sleep 0.2
"$root/tools/pellamy" --home "$home" init
"$root/tools/pellamy" --home "$home" unlock

if [ "$mode" != headless ]; then
    mkfifo "$work/hold"
    python3 -B "$root/bench/panel_session.py" $([ "$mode" = xembed ] && echo xembed) \
        <"$work/hold" >"$work/session" &
    session=$!
    exec 3>"$work/hold"
    session_ready() { [ -f "$work/session" ] && [ "$(wc -l <"$work/session")" -ge 2 ]; }
    eventually session_ready || { echo "no panel session" >&2; exit 1; }
    sed -n 1p "$work/session" >"$work/bus"
    display=$(sed -n 2p "$work/session")
    # The tray must not hold the session's standard input open.
    DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus") DISPLAY=$display \
        "$work/pellamy-tray" --no-open --home "$home" 3>&- &
    tray=$!
fi
if [ "$mode" = registered ]; then
    # The item registers by its object path: the watcher names it after the
    # connection that owns the item's name.
    item_registered() {
        owner=$(DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus") dbus-send --session --print-reply \
            --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner \
            "string:org.kde.StatusNotifierItem-$tray-1" 2>/dev/null |
            sed -n 's/.*string "\(.*\)"/\1/p') && [ -n "$owner" ] &&
            DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus") dbus-send --session --print-reply \
                --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
                org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
                string:RegisteredStatusNotifierItems 2>/dev/null |
            grep -qF "\"$owner/StatusNotifierItem\""
    }
    eventually item_registered || { echo "the tray did not register" >&2; exit 1; }
elif [ "$mode" = xembed ]; then
    embedded() {
        DISPLAY=$display xwininfo -root -tree | grep -q '"Pellamy": ("pellamy-tray"'
    }
    eventually embedded || { echo "the tray was not embedded" >&2; exit 1; }
else
    env -u DBUS_SESSION_BUS_ADDRESS "$work/pellamy-tray" --no-open --home "$home" &
    tray=$!
fi

# One line: user + system clock ticks (fields 14 and 15, counted after the
# command name's closing parenthesis), then the probes finished so far.
process_sample() {
    printf '%s %s\n' "$(sed 's/.*) //' "/proc/$tray/stat" | awk '{ print $12 + $13 }')" \
        "$(wc -l <"$work/children")"
}
# One line a thread: name, nanoseconds on CPU, times it was scheduled in.
thread_sample() {
    for task in /proc/"$tray"/task/*; do
        printf '%s %s\n' "$(cat "$task/comm")" "$(cat "$task/schedstat")"
    done
}

sleep "$warmup"
process_sample >"$work/process.start"
thread_sample >"$work/threads.start"
sleep "$duration"
process_sample >"$work/process.end"
thread_sample >"$work/threads.end"
cp "/proc/$tray/smaps_rollup" "$work/rollup"
awk -f "$root/bench/smaps_table.awk" "/proc/$tray/smaps" >"$work/table"
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$tray/status")

case $mode in
registered) echo "registered in a panel on a private session bus" ;;
xembed) echo "embedded in trayer, an X system tray, through GTK" ;;
*) echo "headless (no session bus)" ;;
esac
read -r start_ticks start_probes <"$work/process.start"
read -r end_ticks end_probes <"$work/process.end"
spawns=$((end_probes - start_probes))
awk -v ticks="$(getconf CLK_TCK)" -v all="$end_ticks" -v idle="$((end_ticks - start_ticks))" \
    -v d="$duration" -v spawns="$spawns" 'BEGIN {
        printf "tray CPU (ticks): %.0f ms in all, %.0f ms in %d s idle (%.1f ms a minute), %d probes\n",
               all * 1000 / ticks, idle * 1000 / ticks, d, idle * 1000 / ticks * 60 / d, spawns
    }'
awk -v d="$duration" -v spawns="$spawns" '
    FNR == NR { run[$1] = $2; slices[$1] = $4; next }
    {
        ns = $2 - run[$1]; wakeups = $4 - slices[$1]; total += ns
        printf "  %-16s %8.2f ms  %6d wake-ups  %7.1f us each", $1, ns / 1e6, wakeups,
               wakeups ? ns / wakeups / 1e3 : 0
        if ($1 == "desktop-status" && spawns) printf "  %7.1f us per spawn", ns / spawns / 1e3
        printf "\n"
    }
    END { printf "tray CPU (schedstat): %.2f ms in %d s idle (%.2f ms a minute)\n", total / 1e6, d, total * 60 / d / 1e6 }
' "$work/threads.start" "$work/threads.end"
awk -v peak="$peak_kib" '
    { kib[$1] = $2 }
    END {
        printf "memory: RSS %d KiB (%.2f MiB), PSS %d KiB, USS %d KiB (private clean %d, dirty %d), anonymous %d KiB, peak RSS %d KiB\n",
               kib["Rss:"], kib["Rss:"] / 1024, kib["Pss:"], kib["Private_Clean:"] + kib["Private_Dirty:"],
               kib["Private_Clean:"], kib["Private_Dirty:"], kib["Anonymous:"], peak
    }' "$work/rollup"
cat "$work/table"
awk '
    { n++; if ($1 > peak) peak = $1; total += $2 + $3 }
    END {
        printf "probes: %d runs, %.0f ms CPU in all (%.1f ms each), peak RSS %.2f MiB\n",
               n, total * 1000, n ? total * 1000 / n : 0, peak / 1024
    }' "$work/children"
