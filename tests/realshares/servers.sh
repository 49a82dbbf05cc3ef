# Sourced by the guest's scripts (guest.sh, across.sh). The servers on the guest's loopback device,
# serving the tmpfs folder $SERVED, and the client mounts standing for two machines, listed in
# $MOUNTS.
SERVED=/srv/czat
MOUNTS=/mnt/a:/mnt/b
NFS_GRACE=10
# Short, so that a machine that vanished is given up within the test (the least nfsd takes).
NFS_LEASE=15
# A third machine that can vanish without leaving: its mount is made from a network namespace of
# its own, joined to this one by a veth pair, so the server sees a client of its own at 10.77.0.2.
ISOLATED=/mnt/c
ISOLATED_SERVER=10.77.0.1

# The guest mounts folders of its own over these; a checkout or build below one of them stays
# reachable below /host (see host_path).
GUEST_OWN="/tmp /run /srv"

# The guest's own folders and devices, before any server starts.
guest_up() {
  for own in $GUEST_OWN; do
    mkdir -p "/host$own" && mount --bind "$own" "/host$own"
  done
  mount -t tmpfs -o mode=755 tmpfs /run
  mkdir -p /run/lock /dev/pts /dev/shm
  ln -sf /proc/self/fd /dev/fd
  mount -t devpts devpts /dev/pts
  mount -t tmpfs tmpfs /dev/shm
  mount -t tmpfs tmpfs /tmp
  mount -t tmpfs tmpfs /srv
  hostname machine-a
  ip link set lo up
}

# Where the host's PATH is seen once guest_up has run.
host_path() {
  local own
  for own in $GUEST_OWN; do
    case $1 in "$own"/*) echo "/host$1"; return ;; esac
  done
  echo "$1"
}

isolated_net() {
  [ -e /run/netns/gone ] && return 0
  modprobe veth && ip netns add gone && ip link add czat0 type veth peer name czat1 netns gone &&
    ip addr add $ISOLATED_SERVER/24 dev czat0 && ip link set czat0 up &&
    ip -n gone addr add 10.77.0.2/24 dev czat1 && ip -n gone link set czat1 up && ip -n gone link set lo up
}

# Mounts as the third machine: its network namespace, its own host name.
isolated_mount() {
  mkdir -p $ISOLATED && ip link set czat0 up || return 1
  timeout 60 nsenter --net=/run/netns/gone unshare --uts sh -c "hostname machine-c; $1" && return 0
  echo "realshares: the third machine could not mount: $(ip -br addr | tr '\n' ' ') / $(ip -n gone -br addr | tr '\n' ' ')"
  return 1
}

# The machine vanishes: not a packet gets through any more.
cut_off() { ip link set czat0 down; }

served_folder() {
  isolated_net || return 1
  mkdir -p "$SERVED" /mnt/a /mnt/b
  mountpoint -q "$SERVED" || mount -t tmpfs -o mode=0777 tmpfs "$SERVED"
}

# Once for both NFS versions.
nfs_up() {
  [ -n "${NFS_STARTED:-}" ] && return 0
  served_folder
  mount -t tmpfs tmpfs /var/lib/nfs && mkdir -p /var/lib/nfs/sm /var/lib/nfs/sm.bak /var/lib/nfs/v4recovery &&
    : >/var/lib/nfs/etab && : >/var/lib/nfs/rmtab || return 1
  # lockd's grace period stalls every lock, NFSv4 ones too, after the server starts: keep it short.
  modprobe lockd nlm_grace_period=$NFS_GRACE && modprobe nfsd && modprobe nfsv4 && modprobe nfsv3 || return 1
  mountpoint -q /proc/fs/nfsd || mount -t nfsd nfsd /proc/fs/nfsd || return 1
  # The guest's root is an overlay, which nfsd cannot export, so the folder is the NFSv4 root.
  echo "$SERVED *(rw,sync,no_subtree_check,no_root_squash,insecure,fsid=0)" >/etc/exports
  rpcbind -w && rpc.statd --no-notify && exportfs -ra && rpc.mountd || return 1
  rpc.nfsd --grace-time $NFS_GRACE --lease-time $NFS_LEASE 8 || return 1
  # A second port, so that the second machine's mount is a client of its own (see nfs_mount).
  echo "tcp 2050" >/proc/fs/nfsd/portlist || return 1
  NFS_STARTED=$SECONDS
}

# Two NFSv4 mounts of one kernel are one client, whose delegations are never recalled for the
# other; real machines are separate clients. The second mount therefore goes through the second
# port (no client shared with the first) from a host name of its own (a client id of its own).
nfs_mount() {
  local left=$((NFS_STARTED + NFS_GRACE + 1 - SECONDS))
  case $1 in
  nfs4)
    mount -t nfs4 -o vers=4.2,actimeo=30 127.0.0.1:/ /mnt/a &&
      unshare --uts sh -c 'hostname machine-b; mount -t nfs4 -o vers=4.2,actimeo=30,port=2050 127.0.0.1:/ /mnt/b' &&
      isolated_mount "mount -t nfs4 -o vers=4.2,actimeo=30 $ISOLATED_SERVER:/ $ISOLATED"
    ;;
  nfs3)
    mount -t nfs -o vers=3,nosharecache,actimeo=30 127.0.0.1:$SERVED /mnt/a &&
      mount -t nfs -o vers=3,nosharecache,actimeo=30 127.0.0.1:$SERVED /mnt/b
    ;;
  nfs3-nolock)
    # Locks that never leave the machine: each mount stands for a machine of its own.
    mount -t nfs -o vers=3,nosharecache,actimeo=30,nolock 127.0.0.1:$SERVED /mnt/a &&
      mount -t nfs -o vers=3,nosharecache,actimeo=30,nolock 127.0.0.1:$SERVED /mnt/b
    ;;
  esac || return 1
  ((left > 0)) && sleep $left
  return 0
}

smb_up() {
  served_folder
  mkdir -p /var/lib/samba/private /var/cache/samba /run/samba /var/log/samba
  cat >/etc/samba/smb.conf <<'CONF'
[global]
   server role = standalone server
   interfaces = 127.0.0.1/8 10.77.0.1/24
   bind interfaces only = yes
   # A session whose machine vanished goes, and its locks with it, once nothing comes back from
   # that machine for a few seconds.
   socket options = TCP_NODELAY SO_KEEPALIVE TCP_KEEPIDLE=5 TCP_KEEPINTVL=2 TCP_KEEPCNT=3 TCP_USER_TIMEOUT=15000
   smb ports = 445
   disable netbios = yes
   server min protocol = SMB3
   map to guest = never
   load printers = no
   disable spoolss = yes
   log file = /var/log/samba/log.%m
[czat]
   path = /srv/czat
   read only = no
   create mask = 0666
   directory mask = 0777
   posix locking = yes
CONF
  # smb_up leases: as Samba comes, with oplocks and leases on (as a Windows server grants them).
  # Otherwise as the README asks of a chat share: with them, the kernel's client keeps byte-range
  # locks to itself, and another machine's lock then made reads and writes under the program's own
  # lock fail (EACCES).
  [ "${1:-}" = leases ] || printf '   oplocks = no\n   level2 oplocks = no\n   smb2 leases = no\n' >>/etc/samba/smb.conf
  printf 'czat\nczat\n' | smbpasswd -s -a root >/dev/null && smbd -D || return 1
  local i
  for i in $(seq 300); do
    ss -ltn | grep -q "127.0.0.1:445 " && ss -ltn | grep -q "$ISOLATED_SERVER:445 " && return 0
    sleep 0.2
  done
  return 1
}

# One SMB session per machine.
SMB_OPTIONS=username=root,password=czat,vers=3.1.1,nosharesock,file_mode=0666,dir_mode=0777,actimeo=30
# smb_mount [nobrl]: with nobrl, byte-range locks stay on the machine that took them, and the
# two mounts are all there is.
smb_mount() {
  modprobe cifs || return 1
  local options=$SMB_OPTIONS${1:+,$1}
  timeout 60 mount -t cifs //127.0.0.1/czat /mnt/a -o "$options" &&
    timeout 60 mount -t cifs //127.0.0.1/czat /mnt/b -o "$options" || return 1
  [ -n "${1:-}" ] || isolated_mount "mount -t cifs //$ISOLATED_SERVER/czat $ISOLATED -o $SMB_OPTIONS"
}

# smb_machines N: N more machines' mounts, /mnt/m0 on, for copies that each have a machine of
# their own; their paths, colon-separated, on standard output.
smb_machines() {
  local i list=()
  for ((i = 0; i < $1; i++)); do
    mkdir -p /mnt/m$i
    timeout 60 mount -t cifs //127.0.0.1/czat /mnt/m$i -o $SMB_OPTIONS || return 1
    list+=(/mnt/m$i)
  done
  local IFS=:
  echo "${list[*]}"
}

share_down() {
  umount /mnt/a /mnt/b
  grep -o ' /mnt/m[0-9]* ' /proc/mounts | xargs -r umount
  # The vanished machine's mount may still wait for its server.
  ip link set czat0 up
  umount -f -l $ISOLATED 2>/dev/null
  rm -rf "${SERVED:?}"/* "$SERVED"/.[!.]* 2>/dev/null
  case $1 in smb*) kill "$(cat /run/samba/smbd.pid)" 2>/dev/null ;; esac
  return 0
}

# The server restarted under the clients, as after a crash or an upgrade: its open files, locks
# and sessions are gone, and clients must reclaim or take them again.
share_restart() {
  case $1 in
  nfs4 | nfs3)
    rpc.nfsd 0 && rpc.nfsd --grace-time $NFS_GRACE --lease-time $NFS_LEASE 8 && echo "tcp 2050" >/proc/fs/nfsd/portlist || return 1
    # NFSv3 clients reclaim their locks only when told that the server rebooted.
    sm-notify -f
    ;;
  smb | smb-leases)
    local pid
    pid=$(cat /run/samba/smbd.pid) && kill "$pid" || return 1
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    smbd -D
    ;;
  esac
}

# bash servers.sh restart FS | cut-off: for the tests, which restart the server mid-chat or cut
# the third machine off.
case ${1:-} in
restart) share_restart "$2" ;;
cut-off) cut_off ;;
esac
