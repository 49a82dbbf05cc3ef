#!/bin/bash
# The guest's first process for the benchmark's across section (bench/AcrossBench.cpp), in place
# of guest.sh: on each file system named on the kernel command line, delivery between the two
# machines' mounts (with the SMB server's notices and with polling alone), what idle and talking
# copies cost the server by its own counters, and on NFSv4.2 the window's join of a long log
# against the same join on the guest's local disk. Results go to /out/across.txt as RESULT lines.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
export QTEST_FUNCTION_TIMEOUT=900000
arg() { sed -n "s/.*czat\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
here=$(dirname "$(arg guest)")
build=$(arg build)
lines=$(arg lines)
secs=$(arg seconds)
joinlines=$(arg joinlines)
many=$(arg many)
lines=${lines:-100} secs=${secs:-20} joinlines=${joinlines:-1000000} many=${many:-20}
. "$here/servers.sh"

guest_up
here=$(host_path "$here")
build=$(host_path "$build")
export CZATOWIK_BIN_DIR=$build/bin

bench=$build/bin/czatowik-bench
cli=$build/bin/czatowik-cli
results=/out/across.txt
report=/out/report.txt
: >"$results"
note() { echo "across: $*" | tee -a "$report"; }
result() {
  echo "RESULT $*" >>"$results"
  note "$*"
}
status=0
result "kind=guest kernel=$(uname -r) cpus=$(nproc) mem_mib=$(free -m | awk '/^Mem/{print $2}')"

# The server's operation counters as "name count" lines: nfsd's for NFS (per NFSv3 procedure and
# per NFSv4 operation; "requests" is RPCs, an NFSv4 COMPOUND carrying several operations), Samba's
# profile for SMB (one count per SMB2 command; compounds are counted per command).
counters() {
  case $1 in
  nfs3)
    awk '/^proc3 /{split("null getattr setattr lookup access readlink read write create mkdir symlink mknod remove rmdir rename link readdir readdirplus fsstat fsinfo pathconf commit", n, " ");
      for (i = 4; i <= NF; i++) if (n[i - 2] != "null") { print n[i - 2], $i; r += $i } print "requests", r; print "ops", r }' /proc/net/rpc/nfsd
    ;;
  nfs4)
    awk '/^proc4 /{print "requests", $4}
      /^proc4ops /{split("unused0 unused1 unused2 access close commit create delegpurge delegreturn getattr getfh link lock lockt locku lookup lookupp nverify open openattr open_confirm open_downgrade putfh putpubfh putrootfh read readdir readlink remove rename renew restorefh savefh secinfo setattr setclientid setclientid_confirm verify write release_lockowner backchannel_ctl bind_conn_to_session exchange_id create_session destroy_session free_stateid get_dir_delegation getdeviceinfo getdevicelist layoutcommit layoutget layoutreturn secinfo_no_name sequence set_ssv test_stateid want_delegation destroy_clientid reclaim_complete allocate copy copy_notify deallocate io_advise layouterror layoutstats offload_cancel offload_status read_plus seek write_same clone getxattr setxattr listxattrs removexattr", n, " ");
      for (i = 3; i <= NF; i++) { print n[i - 2], $i; r += $i } print "ops", r }' /proc/net/rpc/nfsd
    ;;
  smb)
    smbstatus -P 2>/dev/null | awk -F: '/^smb2_[a-z_]*_count:/{name = $1; sub(/^smb2_/, "", name); sub(/_count$/, "", name);
      gsub(/ /, "", $2); print name, $2; r += $2} END {print "requests", r; print "ops", r}'
    ;;
  esac
}

# cost FS COPIES PHASE MODE: the counters' growth over $secs seconds, with the five most asked.
cost() {
  local before after
  before=$(counters "$1")
  sleep "$secs"
  after=$(counters "$1")
  local diff
  diff=$(join <(sort <<<"$before") <(sort <<<"$after") | awk '{print $1, $3 - $2}')
  awk '$2 != 0' <<<"$diff" >"/out/cost-$1-$2-$3-$4.txt"
  local top
  top=$(grep -v -E '^(requests|ops) ' <<<"$diff" | sort -k2 -n -r | awk '$2 > 0' | head -5 | awk '{printf "%s%s:%d", (NR > 1 ? "," : ""), $1, $2}')
  result "kind=cost fs=$1 copies=$2 joined=$(joined) machines=$(machines "$2") phase=$3 mode=$4 secs=$secs requests=$(awk '$1 == "requests" {print $2}' <<<"$diff") ops=$(awk '$1 == "ops" {print $2}' <<<"$diff") top=$top load=$(cut -d' ' -f1 /proc/loadavg)"
}

# How many machines COUNT copies run on: the mounts in $MOUNTS take them in turn.
machines() {
  local mounts=(${MOUNTS//:/ })
  echo $(($1 < ${#mounts[@]} ? $1 : ${#mounts[@]}))
}

# start_copies COUNT: terminal peers u0.. joined one after another, taking the machines' mounts in
# $MOUNTS in turn, each reading its input from a pipe that this script holds open.
declare -a copy_pids=() copy_fds=()
start_copies() {
  local i fd mounts=(${MOUNTS//:/ }) failed=0
  for ((i = 0; i < $1; i++)); do
    # Where joins keep failing (the share's own trouble, reported apart), the rest are not tried.
    ((failed >= 2)) && { note "$fs: two joins in a row failed; measuring the $(joined) that joined"; break; }
    rm -f "/tmp/in$i"
    mkfifo "/tmp/in$i"
    # Without the other copies' pipes: a copy holding them would keep them from ever ending.
    (
      for fd in "${copy_fds[@]}"; do exec {fd}>&-; done
      exec "$cli" "${mounts[i % ${#mounts[@]}]}" "u$i" <"/tmp/in$i" >/dev/null 2>>"/out/$fs-copies.err"
    ) &
    copy_pids+=($!)
    exec {fd}>"/tmp/in$i"
    copy_fds+=($fd)
    local waited=0
    until grep -q "=u$i"$'\r'"\?$" "$SERVED/Set.usr" 2>/dev/null; do
      sleep 0.2
      kill -0 "${copy_pids[i]}" 2>/dev/null || { note "$fs: u$i ended without joining"; break; }
      ((++waited > 300)) && { note "$fs: u$i did not join in 60 s"; break; }
    done
    if grep -q "=u$i"$'\r'"\?$" "$SERVED/Set.usr" 2>/dev/null; then failed=0; else ((failed++)); fi
  done
  sleep 5 # the last one's first polls are over
}

# How many copies the registry lists, as the server has it.
joined() {
  tr -d '\r' <"$SERVED/Set.usr" 2>/dev/null | awk '/^\[/ {users = $0 == "[Users]"} users && /^[0-9]+=u[0-9]+$/ {n++} END {print n + 0}'
}

stop_copies() {
  local fd pid
  for fd in "${copy_fds[@]}"; do exec {fd}>&-; done
  for pid in "${copy_pids[@]}"; do
    timeout 30 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2>/dev/null
  done
  copy_pids=() copy_fds=()
  rm -f /tmp/in*
}

# costs FS MODE [COUNTS]: 1 and $many copies (or COUNTS), idle and with a line a second.
costs() {
  local count talker
  for count in ${3:-1 $many}; do
    start_copies $count
    cost "$fs" $count idle "$2"
    (
      talk=${copy_fds[0]}
      for fd in "${copy_fds[@]:1}"; do exec {fd}>&-; done
      n=0
      while sleep 1; do echo "linia $((n++))" >&"$talk"; done
    ) &
    talker=$!
    cost "$fs" $count talk "$2"
    kill $talker
    wait $talker 2>/dev/null
    stop_copies
    sleep 3
  done
}

delivery() {
  local out step=delivery
  [ "$1" = notice ] && step=notices
  out=$("$bench" --across $step "${MOUNTS%%:*}" "${MOUNTS##*:}" "$lines" 2>>"/out/$fs-delivery.err" | grep '^RESULT ')
  result "kind=delivery fs=$fs mode=$1 ${out#RESULT } load=$(cut -d' ' -f1 /proc/loadavg)"
}

# join_at WHERE DIR: the window's join of a fresh log of $joinlines lines, from the OK click.
join_at() {
  local dir=$1 where=$2 written out
  mkdir -p "$dir"
  rm -f "$dir"/* 2>/dev/null
  written=$("$bench" --across writelog "$3/Cache.ch" "$joinlines" | sed -n 's/^RESULT //p')
  sync
  echo 3 >/proc/sys/vm/drop_caches
  out=$("$bench" --child join "$dir" "$joinlines" history-off 2>>/out/join.err | sed -n 's/^RESULT //p')
  [ -n "$out" ] || { note "join on $where: no result"; status=1; }
  result "kind=join where=$where lines=$joinlines $written $out load=$(cut -d' ' -f1 /proc/loadavg)"
}

for fs in $(arg fs | tr , ' '); do
  started=$SECONDS
  case $fs in
  nfs4 | nfs3) nfs_up && nfs_mount "$fs" ;;
  smb)
    smb_up && sed -i 's/^\[global\]$/[global]\n   smbd profiling level = on/' /etc/samba/smb.conf &&
      smbcontrol smbd reload-config && smbcontrol smbd profile on && smb_mount
    ;;
  *) false ;;
  esac || {
    note "$fs: FAILED to serve or mount the folder"
    status=1
    continue
  }
  note "$fs: served and mounted in $((SECONDS - started)) s"
  if [ "$fs" = smb ]; then
    CZATOWIK_SHARE_KIND=smb CZATOWIK_SHARE_MOUNTS=$MOUNTS "$build/bin/tst_sharenotifier" >/out/sharenotifier.log 2>&1
    rc=$?
    result "kind=check what=tst_sharenotifier-on-smb result=$(grep '^Totals:' /out/sharenotifier.log | tr -d ' ' | tr , ';')-exit-$rc"
    [ $rc = 0 ] || status=1
    delivery notice
    delivery push
    CZATOWIK_NO_PUSH=1 delivery poll
    rm -rf "${SERVED:?}"/*
    cost "$fs" 0 idle none
    costs "$fs" push
    CZATOWIK_NO_PUSH=1 costs "$fs" poll
    # Above, the copies share two machines' clients; here each has a machine of its own, as
    # users' copies do.
    if spread=$(smb_machines "$many"); then
      MOUNTS=$spread costs "$fs" push "$many"
    else
      note "$fs: FAILED to mount $many machines"
      status=1
    fi
  else
    delivery poll
    rm -rf "${SERVED:?}"/*
    cost "$fs" 0 idle none
    costs "$fs" poll
  fi
  if [ "$fs" = nfs4 ] && [ "$joinlines" -gt 0 ]; then
    join_at /tmp/lj local /tmp/lj
    join_at "${MOUNTS%%:*}" nfs4 "$SERVED"
  fi
  note "$fs: done in $((SECONDS - started)) s"
  share_down "$fs"
done

note "$( ((status)) && echo FAILED || echo done) after $(cut -d' ' -f1 /proc/uptime) s of guest time"
echo $status >/out/status
sync
echo o >/proc/sysrq-trigger
sleep 10
