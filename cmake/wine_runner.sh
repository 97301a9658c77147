#!/usr/bin/env bash
# Runs Windows programs of the mingw-w64 build under Wine in a prefix of its own.
#
#   wine_runner.sh start         makes the prefix (once per run) and starts its server
#   wine_runner.sh run PROG ...  runs PROG with the arguments (ctest's emulator)
#   wine_runner.sh stop          stops the prefix's server
#
# The prefix is $KX_WINEPREFIX (default: build-windows/wine-prefix of the tree).
# Wine reports Windows 10 and, from LC_ALL=zh_CN.UTF-8, ANSI code page 936.
set -euo pipefail
export WINEPREFIX=${KX_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build-windows/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts

# Wine takes its locale from LC_ALL; the shell itself need not have it. The
# locale is compiled into the prefix (LOCPATH), so that Wine also finds its
# character set for Unix file names (non-ASCII names fail without it).
wine_locale=zh_CN.UTF-8
export LOCPATH="$WINEPREFIX/unix-locale"
lc() { env LC_ALL="$wine_locale" "$@"; }

case "${1:-}" in
  start)
    # A server still running for an earlier prefix of that name goes first.
    if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX" "$LOCPATH"
    localedef -i zh_CN -f UTF-8 "$LOCPATH/$wine_locale" 2>/dev/null ||
      [ -f "$LOCPATH/$wine_locale/LC_CTYPE" ]
    lc wineserver -p
    # Runs Wine's services once, so the first test does not wait forever on a
    # pipe that they inherit. Each gets a second try: under load a Wine
    # process may end at its start with nothing done.
    twice() { "$@" </dev/null >/dev/null 2>&1 || "$@" </dev/null >/dev/null 2>&1; }
    twice lc wine cmd /c exit
    twice lc wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f
    ;;
  run)
    shift
    exec env LC_ALL="$wine_locale" wine "$@" </dev/null
    ;;
  stop)
    wineserver -k || true
    ;;
  *)
    sed -n '2,9p' "$0"; exit 2 ;;
esac
