#!/usr/bin/env bash
# pellan-eval from the outside: its JSON reply, what each option changes, and bad options.
# Usage: pellan_eval_test.sh <path to pellan-eval>
set -u
eval_bin=$1
failures=0

# expect <name> <input> <expected stdout> [options...]
expect() {
  local name=$1 input=$2 expected=$3
  shift 3
  local got
  got=$(printf '%s' "$input" | "$eval_bin" "$@")
  local status=$?
  if [[ $status -ne 0 || "$got" != "$expected" ]]; then
    printf 'FAIL %s (exit %d)\n  expected: %s\n  got:      %s\n' "$name" "$status" "$expected" "$got"
    failures=$((failures + 1))
  fi
}

# refuse <name> <options...>: exit 2, a message on standard error, nothing on standard output.
refuse() {
  local name=$1
  shift
  local out err status
  err=$(printf '1' | "$eval_bin" "$@" 2>&1 >/dev/null)
  out=$(printf '1' | "$eval_bin" "$@" 2>/dev/null)
  status=$?
  if [[ $status -ne 2 || -n "$out" || "$err" != pellan-eval:* ]]; then
    printf 'FAIL %s: exit %d, stdout «%s», stderr «%s»\n' "$name" "$status" "$out" "$err"
    failures=$((failures + 1))
  fi
}

value() { printf '{"kind":"value","display":"%s","error":null,"copy":%s}' "$1" "$2"; }
number() { value "$1" "{\"formatted\":\"$1\",\"plain\":\"$2\",\"unit\":null}"; }
error() { printf '{"kind":"error","display":null,"error":"%s","copy":null}' "$1"; }

expect "frame lines" $'# a\n\n// b\n5 $' \
  '[{"kind":"header","display":null,"error":null,"copy":null},{"kind":"empty","display":null,"error":null,"copy":null},{"kind":"comment","display":null,"error":null,"copy":null},'"$(error "unexpected character '\$'")"']'
expect "empty input" '' '[{"kind":"empty","display":null,"error":null,"copy":null}]'
expect "quantity with copy" '1234.5 km' \
  "[$(value '1,234.5 km' '{"formatted":"1,234.5","plain":"1234.5","unit":"km"}')]"
expect "accept both by default" '1,5' "[$(number 1.5 1.5)]"
expect "accept both off" '1,5' "[$(error "invalid number '1,5'")]" --accept-both false
expect "number format ro" '1.234,5' "[$(number 1.234,5 1234.5)]" --number-format ro
nbsp=$'\xc2\xa0' narrow=$'\xe2\x80\xaf'
expect "number format space" "1${nbsp}234,5" "[$(number "1${narrow}234,5" 1234.5)]" --number-format=space
expect "decimals" '1/3' "[$(number 0.33 0.33)]" --decimals 2
expect "kilobyte 1000" '1 kb in B' "[$(value '1,000 B' '{"formatted":"1,000","plain":"1000","unit":"B"}')]"
expect "kilobyte 1024" '1 kb in B' "[$(value '1,024 B' '{"formatted":"1,024","plain":"1024","unit":"B"}')]" --kb 1024
expect "globals" 'rate * 2' "[$(number 14 14)]" --globals 'rate = 7'
expect "now and long dates" 'today' '[{"kind":"value","display":"Wed, 5 Mar 2025","error":null,"copy":null}]' \
  --now 2025-03-05T09:05:00
expect "iso dates" 'now' '[{"kind":"value","display":"2025-03-05 09:05","error":null,"copy":null}]' \
  --now 2025-03-05T09:05:00 --date-format iso

refuse "unknown option" --colour
refuse "missing value" --decimals
refuse "decimals not a number" --decimals six
refuse "negative decimals" --decimals -1
refuse "number format" --number-format de
refuse "date format" --date-format short
refuse "kilobyte" --kb 512
refuse "accept both" --accept-both yes
refuse "impossible now" --now 2025-02-30T10:00:00
refuse "now without time" --now 2025-03-05
refuse "now out of the day" --now 2025-03-05T24:00:00

# A file argument reads that file instead of standard input.
sheet=$(mktemp)
printf '2 + 3\n' >"$sheet"
got=$("$eval_bin" "$sheet" </dev/null)
if [[ "$got" != "[$(number 5 5),{\"kind\":\"empty\",\"display\":null,\"error\":null,\"copy\":null}]" ]]; then
  printf 'FAIL file argument: %s\n' "$got"
  failures=$((failures + 1))
fi
rm -f "$sheet"
# A missing file or a folder is refused with a message and exit 1, never a crash.
for unreadable in /nonexistent/sheet.txt "$(dirname "$sheet")"; do
  err=$("$eval_bin" "$unreadable" 2>&1 >/dev/null)
  status=$?
  if [[ $status -ne 1 || "$err" != "pellan-eval: could not read $unreadable" ]]; then
    printf 'FAIL unreadable %s: exit %d, stderr «%s»\n' "$unreadable" "$status" "$err"
    failures=$((failures + 1))
  fi
done
# A pipe has no size to read by: it is read to its end.
got=$("$eval_bin" <(printf '4 * 5'))
if [[ "$got" != "[$(number 20 20)]" ]]; then
  printf 'FAIL pipe argument: %s\n' "$got"
  failures=$((failures + 1))
fi

exit $((failures > 0))
