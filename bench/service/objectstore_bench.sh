#!/usr/bin/env bash
# Object-store throughput: a 1 GiB upload and download with the curl tool
# against a fresh KeldoLocalService, with the service's peak memory.
#   bench/service/objectstore_bench.sh [path/to/KeldoLocalService] [size-in-MiB]
# Needs curl, openssl and python3. Everything stays on 127.0.0.1.
set -euo pipefail

exe=${1:-${KELDO_LOCALSERVICE:-$(dirname "$0")/../../../build-svc/bin/KeldoLocalService}}
mib=${2:-1024}
[ -x "$exe" ] || { echo "service executable not found: $exe" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keldo-bench-XXXXXX")
svc_pid=
cleanup() {
  if [ -n "$svc_pid" ]; then kill -TERM "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

json() { python3 -c 'import json,sys; d=json.load(sys.stdin)
for k in sys.argv[1].split("."): d=d[k]
print(d)' "$1"; }

"$exe" --data "$work/data" --http-port 0 --https-port 0 --seed-demo >"$work/service.out" 2>&1 &
svc_pid=$!
for _ in $(seq 100); do grep -q '^listening' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
read -r http https < <(sed -n 's/^listening http=\([0-9]*\) https=\([0-9]*\)/\1 \2/p' "$work/service.out")
[ -n "${http:-}" ] || { echo "service did not start" >&2; cat "$work/service.out" >&2; exit 1; }
api="http://127.0.0.1:$http"
ca="$work/data/tls/ca.pem"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$svc_pid/stat"; }
tck=$(getconf CLK_TCK)
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$svc_pid/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$svc_pid/status"; }
rss_idle=$(rss_kib)

# Sign in as the demo account the way the client does.
now=$(curl -s "$api/?a=get_now_time")
sig=$(printf 'account=demo&appkey=613857&password=demo123&time=%s' "$now" \
      | openssl dgst -sha256 -hmac 7d2f0c91b4e85a36c1f9e047ab6d2358 | sed 's/^.* //')
token=$(curl -s --cacert "$ca" "https://127.0.0.1:$https/?m=auth&a=get_token" -H 'Expect:' \
          -F account=demo -F password=demo123 -F appkey=613857 -F time="$now" -F signature="$sig" -F app_type=hocko \
        | json data.token)

echo "Making a ${mib} MiB file of random bytes..."
head -c $((mib * 1048576)) /dev/urandom > "$work/big.bin"
sync

sign=$(curl -s "$api/?m=file&a=upload_sign" -H 'Expect:' -F token="$token" -F file_name=big.bin)
post_url=$(json post_url <<<"$sign")
key=$(json key <<<"$sign")
fields=()
for k in expires key policy post_url signature success_action_status; do
  fields+=(-F "$k=$(json "$k" <<<"$sign")")
done

cpu0=$(cpu_ticks)
up=$(curl -s -o /dev/null -w '%{http_code} %{time_total} %{speed_upload}' -H 'Expect:' "${fields[@]}" \
       -F "file=@$work/big.bin" "$post_url")
cpu1=$(cpu_ticks)
hwm_up=$(hwm_kib)
back=$(curl -s "$api//?m=file&a=upload_back" -H 'Expect:' -F token="$token" -F dir_id=0 -F file_name=big.bin \
         -F key="$key" -F fover=rename)
fid=$(json data.fid <<<"$back")
url=$(curl -s "$api/?m=file&a=get_file_info" -H 'Expect:' -F token="$token" -F fid="$fid" | json data.s3_url)
cpu2=$(cpu_ticks)
down=$(curl -s -o "$work/back.bin" -w '%{http_code} %{time_total} %{speed_download}' "$url")
cpu3=$(cpu_ticks)
hwm_down=$(hwm_kib)
cmp -s "$work/big.bin" "$work/back.bin" && same=yes || same=NO

# Reference: the disk, one sequential write of the same size with fdatasync.
disk=$(dd if=/dev/zero of="$work/dd.bin" bs=1M count="$mib" conv=fdatasync 2>&1 | tail -1)

read -r up_code up_time up_speed <<<"$up"
read -r down_code down_time down_speed <<<"$down"
mibps() { python3 -c "print(f'{float($1)/1048576:.0f}')"; }
echo
echo "size:            ${mib} MiB"
echo "upload:          HTTP $up_code, ${up_time}s, $(mibps "$up_speed") MiB/s (includes fdatasync)"
echo "download:        HTTP $down_code, ${down_time}s, $(mibps "$down_speed") MiB/s"
echo "service CPU:     upload $(python3 -c "print(f'{($cpu1-$cpu0)/$tck:.2f}')") s, download $(python3 -c "print(f'{($cpu3-$cpu2)/$tck:.2f}')") s (user+system)"
echo "identical:       $same"
echo "service RSS:     idle $((rss_idle / 1024)) MiB, peak after upload $((hwm_up / 1024)) MiB, peak after download $((hwm_down / 1024)) MiB"
echo "disk reference:  $disk"
