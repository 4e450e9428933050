#!/bin/bash
# Run a Windows console program headless under 64-bit wine.
#
#   windows/wine-run.sh PROGRAM.exe [ARGS...]
#
# Returns the program's exit status.  DLLs are found next to the program, in
# the working directory, or through WINEPATH (';'-separated, Unix paths work).
#
# WINEPREFIX defaults to /tmp/quorvane-wine-$UID; it is created on first use
# (~5 s, ~700 MB).  The wine session (wineserver and wine's own service
# processes) is started here with /dev/null as stdio, because a service process
# that inherits the caller's pipes keeps a test runner (ctest, $(...)) waiting
# until wineserver exits.  wineserver stays up WINE_PERSIST seconds (default
# 10) after the last program; to wait for it: WINEPREFIX=... wineserver -w
set -u
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
if [ ! -x "$WINE64" ] || [ ! -x "$WINESERVER" ]; then
    echo "$0: $WINE64 / $WINESERVER not found (apt-get install wine wine64)" >&2; exit 127
fi
export WINEPREFIX=${WINEPREFIX:-/tmp/quorvane-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINESERVER
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$WINE64" wineboot --init </dev/null >/dev/null 2>&1 9>&-
        "$WINESERVER" -w 9>&-
    fi
    # exit status 0: a new server was started (2: one is already running)
    if "$WINESERVER" -p"${WINE_PERSIST:-10}" </dev/null >/dev/null 2>&1 9>&-; then
        "$WINE64" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$WINEPREFIX.lock"
exec "$WINE64" "$@"
