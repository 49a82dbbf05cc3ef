#!/usr/bin/env bash
# run.sh BUILD_DIR: boots one virtual machine with Debian's kernel and runs the multi-machine tests
# in it against the kernel's real NFS and SMB clients (guest.sh). Exits with the guest's status:
# 0 when every case passed on every file system; 77 (skipped, one line saying why) only where
# QEMU or a kernel to boot is missing. CZATOWIK_REALSHARES picks the file systems (default
# "nfs4 nfs3 nfs3-nolock smb smb-nobrl"). CZATOWIK_REALSHARES_GUEST names another guest script to run instead of guest.sh
# (the benchmark's measurements), with CZATOWIK_REALSHARES_ARGS added to the kernel's command line.
# For a look into one fault: CZATOWIK_REALSHARES_CASES names test functions (comma-separated) to
# run alone, and CZATOWIK_REALSHARES_TRACE=locks records the server's locks every few seconds in
# the output folder, =strace every copy's file calls too.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
skip() {
  echo "realshares: SKIPPED: $*"
  exit 77
}

qemu=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 is not installed (scripts/test.sh installs it)"
# The kernel needs its image and its modules: the running one may have neither here.
kver=""
for dir in /lib/modules/*/kernel; do
  v=$(basename "$(dirname "$dir")")
  [ -r "/boot/vmlinuz-$v" ] && kver=$v
done
[ -n "$kver" ] || skip "no kernel with both /boot/vmlinuz-V and /lib/modules/V (package linux-image-amd64)"
for tool in busybox cpio smbd smbstatus rpc.nfsd mount.cifs mount.nfs unshare nsenter ip; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || {
    echo "realshares: FAILED: $tool is missing (scripts/test.sh installs it)"
    exit 1
  }
done

work=$build/realshares
mkdir -p "$work/out"
rm -rf "${work:?}/out/"*
initrd=$work/initramfs-$kver.cpio.gz
[ -s "$initrd" ] || "$here/initramfs.sh" "$kver" "$initrd" || {
  echo "realshares: FAILED: building the initramfs"
  exit 1
}

accel=tcg,thread=multi
[ -w /dev/kvm ] && accel=kvm
started=$(date +%s)
echo "realshares: booting $kver under QEMU ($accel) for: ${CZATOWIK_REALSHARES:-nfs4 nfs3 nfs3-nolock smb smb-nobrl}"
# Niced: it takes every core it can get. No network device: servers and clients all live inside.
nice -n 19 timeout --foreground -k 10 "${CZATOWIK_REALSHARES_TIMEOUT:-2100}" "$qemu" \
  -accel "$accel" -cpu max -m 2G -smp "$(nproc)" -display none -monitor none -no-reboot -nic none \
  -serial "file:$work/out/console.log" \
  -kernel "/boot/vmlinuz-$kver" -initrd "$initrd" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 czat.guest=${CZATOWIK_REALSHARES_GUEST:-$here/guest.sh} czat.build=$build czat.fs=$(echo ${CZATOWIK_REALSHARES:-nfs4 nfs3 nfs3-nolock smb smb-nobrl} | tr ' ' ,) czat.cases=${CZATOWIK_REALSHARES_CASES:-} czat.trace=${CZATOWIK_REALSHARES_TRACE:-} ${CZATOWIK_REALSHARES_ARGS:-}" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$work/out,mount_tag=out,security_model=none,multidevs=remap" </dev/null
rc=$?
echo "realshares: the virtual machine ran $(($(date +%s) - started)) s"
cat "$work/out/report.txt" 2>/dev/null
if [ $rc -ne 0 ]; then
  echo "realshares: FAILED: QEMU ended with $rc (124: out of time); console in $work/out/console.log"
  tail -n 30 "$work/out/console.log"
  exit 1
fi
status=$(cat "$work/out/status" 2>/dev/null) || {
  echo "realshares: FAILED: the guest left no status; console in $work/out/console.log"
  tail -n 30 "$work/out/console.log"
  exit 1
}
if [ "$status" != 0 ]; then
  # What each failure said, with the warnings before it, last: where only the start and the end of
  # the output are kept, this is what is kept.
  for log in "$work"/out/*.log; do
    grep -q '^FAIL!' "$log" 2>/dev/null || continue
    echo "realshares: failures in $(basename "$log"):"
    grep -B 12 -A 4 '^FAIL!' "$log" | grep -v '^PASS' | cut -c1-400 | head -n 80
  done
  echo "realshares: FAILED; details in $work/out/"
fi
exit "$status"
