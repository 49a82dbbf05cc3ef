#!/usr/bin/env bash
# initramfs.sh KVER OUT: a small initramfs (busybox plus the virtio, 9p and overlay modules of
# kernel KVER) whose /init mounts this machine's / read-only over 9p under a tmpfs overlay and runs
# the guest script named on the kernel command line. The guest thus runs this machine's programs.
set -euo pipefail
kver=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{bin,dev,proc,sys,lower,rw,root,modules}
cp "$(command -v busybox)" "$work/bin/busybox"
for tool in sh mount insmod mkdir switch_root cat sed; do ln -s busybox "$work/bin/$tool"; done
mods=/lib/modules/$kver/kernel
# Dependencies first: insmod does not resolve them.
for ko in drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_modern_dev \
  drivers/virtio/virtio_pci_legacy_dev drivers/virtio/virtio_pci fs/netfs/netfs fs/fscache/fscache \
  net/9p/9pnet net/9p/9pnet_virtio fs/9p/9p fs/overlayfs/overlay; do
  name=$(basename "$ko").ko
  f=""
  for ext in "" .xz .zst .gz; do [ -e "$mods/$ko.ko$ext" ] && f=$mods/$ko.ko$ext && break; done
  [ -n "$f" ] || continue # built in, or not needed by this kernel
  case $f in
  *.xz) xz -dc "$f" >"$work/modules/$name" ;;
  *.zst) zstd -qdc "$f" >"$work/modules/$name" ;;
  *.gz) gzip -dc "$f" >"$work/modules/$name" ;;
  *) cp "$f" "$work/modules/$name" ;;
  esac
  echo "$name" >>"$work/modules/order"
done
cat >"$work/init" <<'INIT'
#!/bin/sh
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $(cat /modules/order); do insmod /modules/$m; done
arg() { sed -n "s/.*czat\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
fail() { echo "realshares: guest: $*"; echo o >/proc/sysrq-trigger; sleep 5; }
# The host's files do not change during a run: cache them freely.
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro hostroot /lower || fail "9p root"
mount -t tmpfs -o size=1G tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /root || fail "overlay"
mkdir -p /root/out
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /root/out || fail "9p out"
guest=$(arg guest)
for fs in proc sys dev; do mount --move /$fs /root/$fs; done
exec switch_root /root /bin/bash "$guest"
INIT
chmod +x "$work/init"
(cd "$work" && find . | cpio -o -H newc --quiet | gzip -1) >"$out.tmp"
mv "$out.tmp" "$out"
