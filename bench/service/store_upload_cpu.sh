#!/usr/bin/env bash
# CPU of the server process per GiB uploaded: KeldoLocalService's store POST
# against ref_store_server (read the body, write + SHA-1 + fdatasync), the same
# multipart upload sent by the curl tool to each, alternating A B A B.
#   bench/service/store_upload_cpu.sh [BUILD] [size-in-MiB] [pairs]
# KELDO_LOCALSERVICE=path measures another build of the service.
# Needs curl, openssl and python3. Everything stays on 127.0.0.1; data in $TMPDIR.
set -euo pipefail

build=${1:-$(dirname "$0")/../../build}
mib=${2:-1024}
pairs=${3:-7}
exe=${KELDO_LOCALSERVICE:-$build/bin/KeldoLocalService}
ref=$build/bin/ref_store_server
[ -x "$exe" ] && [ -x "$ref" ] || { echo "build KeldoLocalService and ref_store_server first" >&2; exit 2; }
[ "$pairs" -ge 5 ] || { echo "at least 5 pairs" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keldo-upcpu-XXXXXX")
svc_pid=
ref_pid=
cleanup() {
  for p in $svc_pid $ref_pid; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

json() { python3 -c 'import json,sys; d=json.load(sys.stdin)
for k in sys.argv[1].split("."): d=d[k]
print(d)' "$1"; }

"$exe" --data "$work/data" --http-port 0 --https-port 0 --seed-demo >"$work/service.out" 2>&1 &
svc_pid=$!
mkdir -p "$work/ref"
"$ref" "$work/ref" >"$work/ref.out" 2>&1 &
ref_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$work/service.out" 2>/dev/null && grep -q '^listening' "$work/ref.out" && break
  sleep 0.1
done
read -r http https < <(sed -n 's/^listening http=\([0-9]*\) https=\([0-9]*\)/\1 \2/p' "$work/service.out")
ref_port=$(sed -n 's/^listening \([0-9]*\)/\1/p' "$work/ref.out")
[ -n "${http:-}" ] && [ -n "$ref_port" ] || { echo "servers did not start" >&2; exit 1; }
api="http://127.0.0.1:$http"
ca="$work/data/tls/ca.pem"

now=$(curl -s "$api/?a=get_now_time")
sig=$(printf 'account=demo&appkey=613857&password=demo123&time=%s' "$now" \
      | openssl dgst -sha256 -hmac 7d2f0c91b4e85a36c1f9e047ab6d2358 | sed 's/^.* //')
token=$(curl -s --cacert "$ca" "https://127.0.0.1:$https/?m=auth&a=get_token" -H 'Expect:' \
          -F account=demo -F password=demo123 -F appkey=613857 -F time="$now" -F signature="$sig" -F app_type=hocko \
        | json data.token)

head -c $((mib * 1048576)) /dev/urandom >"$work/big.bin"
sync

# One form for every upload: each body replaces the previous one under its key.
sign=$(curl -s "$api/?m=file&a=upload_sign" -H 'Expect:' -F token="$token" -F file_name=big.bin)
post_url=$(json post_url <<<"$sign")
fields=()
for k in expires key policy post_url signature success_action_status; do
  fields+=(-F "$k=$(json "$k" <<<"$sign")")
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Prints the server's CPU ticks for one upload; fails unless it was stored.
upload() { # pid url
  local t0 t1 code
  t0=$(ticks "$1")
  code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Expect:' "${fields[@]}" -F "file=@$work/big.bin" "$2")
  t1=$(ticks "$1")
  case $code in 20?) ;; *) echo "upload to $2 answered $code" >&2; exit 1 ;; esac
  echo $((t1 - t0))
}

tck=$(getconf CLK_TCK)
upload "$svc_pid" "$post_url" >/dev/null # warm-up, both
upload "$ref_pid" "http://127.0.0.1:$ref_port/" >/dev/null
results=()
for i in $(seq "$pairs"); do
  if [ $((i % 2)) -eq 1 ]; then
    s=$(upload "$svc_pid" "$post_url"); r=$(upload "$ref_pid" "http://127.0.0.1:$ref_port/")
  else
    r=$(upload "$ref_pid" "http://127.0.0.1:$ref_port/"); s=$(upload "$svc_pid" "$post_url")
  fi
  results+=("$s $r")
  echo "pair $i: service $(python3 -c "print(f'{$s/$tck*1024/$mib:.2f}')") s/GiB, reference $(python3 -c "print(f'{$r/$tck*1024/$mib:.2f}')") s/GiB"
done
printf '%s\n' "${results[@]}" | python3 -c "
import statistics, sys
rows = [tuple(int(x) for x in l.split()) for l in sys.stdin if l.strip()]
scale = $mib / 1024 * $tck
ratios = [s / r for s, r in rows]
print(f'{len(rows)} pairs, {$mib} MiB each; server CPU (user+system) per GiB, median: '
      f'service {statistics.median(s for s, _ in rows) / scale:.2f} s, '
      f'reference {statistics.median(r for _, r in rows) / scale:.2f} s')
print(f'service / reference, median of pairwise ratios: {statistics.median(ratios):.2f} '
      f'(min {min(ratios):.2f}, max {max(ratios):.2f})')
"
