#!/bin/sh
# Makes the Wine prefix PREFIX on first use and starts a wineserver that stays for the test run
# (ended by the windows_wine_stop test). Its output goes nowhere, so that ctest does not wait for
# the server's inherited pipes.
set -e
prefix=$1
if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 </dev/null
fi
# The server wineboot started ends a few seconds after the last program: replace it by one that
# stays. The old one must be gone first: a new server cannot start beside it, and a program that
# meets a server on its way out fails to start.
wineserver -k >/dev/null 2>&1 </dev/null || true
wineserver -w >/dev/null 2>&1 </dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null
