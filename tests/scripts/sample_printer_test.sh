#!/usr/bin/env bash
# scripts/sample-printer from a tree in a folder of mode 0700, with its state folder there too:
# the agent, which serves as nobody when started by root, still answers with the recorded
# table, the built host reads the printer's profiles from it, and stopping it leaves nothing
# behind. A printer that can't start says why and leaves nothing either.
#   sample_printer_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

private=$(mktemp -d)
chmod 0700 "$private"
trap 'bash "$private/tree/scripts/sample-printer" stop "$private/printer" >/dev/null 2>&1 || true
      rm -rf "$private"' EXIT
mkdir -p "$private/tree/scripts" "$private/tree/samples"
cp "$source/scripts/sample-printer" "$private/tree/scripts/"
cp -R "$source/samples/snmpsim" "$private/tree/samples/"

printer=$(bash "$private/tree/scripts/sample-printer" start "$private/printer") ||
  fail "the sample printer did not start from a folder of mode 0700"
eval "$printer"
[ "$DEVICE_URI" = "socket://127.0.0.1:9100" ] || fail "device URI $DEVICE_URI"

mkdir -p "$private/home"
printf 'qvrun:x:%s:%s:Scripts test:%s:/bin/sh\n' "$(id -u)" "$(id -g)" "$private/home" \
  >"$private/passwd"
printf 'qvrun:x:%s:\n' "$(id -g)" >"$private/group"
# (A sanitizer build's runtime then comes after the preloaded library: it is told not to mind.)
report=$(env LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_PASSWD="$private/passwd" \
  NSS_WRAPPER_GROUP="$private/group" NSS_WRAPPER_DISABLE_DEEPBIND=1 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$build/bin/colorpane" --device-uri "$DEVICE_URI" --json) ||
  fail "the host failed against the sample printer"
for expected in '"walkExit": 0' '"PHOTOSRG.ICC"' '"NEWSSIM.ICC"'; do
  grep -qF "$expected" <<<"$report" || fail "the report lacks $expected: $report"
done

# What the agent read as nobody lies outside the private folder and goes when it stops.
shared=
[ -f "$private/printer/shared" ] && shared=$(cat "$private/printer/shared")
bash "$private/tree/scripts/sample-printer" stop "$private/printer"
[ -z "$shared" ] || [ ! -e "$shared" ] || fail "stop left $shared"

# Without its tables the printer can't start: it says why, exits 1 and leaves nothing running.
rm -rf "$private/tree/samples/snmpsim"
if err=$(bash "$private/tree/scripts/sample-printer" start "$private/printer2" 2>&1 >/dev/null); then
  fail "a printer without tables started"
fi
grep -qF "no recorded device tables at $private/tree/samples/snmpsim" <<<"$err" ||
  fail "the message does not say why: $err"
[ ! -f "$private/printer2/snmpsimd.pid" ] || fail "a pid file was left"
echo "ok"
