#!/usr/bin/env bash
# Readies the Wine prefix that the Windows tests run in, and a wineserver that stays for a
# while after the last program, so that each test does not start one of its own.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the prefix}"
export WINEPREFIX WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
# No Mono or Gecko to ask about: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# The server outlives this call: its output must not be captured, or it would hold the
# pipe open. It answers 2 where a server is running already, which is as good.
wineserver -p30 < /dev/null > /dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init < /dev/null > /dev/null 2>&1
fi
# Ready once a program runs.
wine cmd /c exit < /dev/null > /dev/null 2>&1
# Pages open in the browser, as on every Windows: without Gecko nothing registers .html, so
# it is tied to the class whose command is winebrowser, which hands the file to xdg-open.
wine reg add 'HKCR\.html' /ve /d htmlfile /f < /dev/null > /dev/null 2>&1
echo "Wine prefix ready: $WINEPREFIX"
