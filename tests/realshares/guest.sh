#!/bin/bash
# The guest's first process (see initramfs.sh). For each file system named on the kernel command
# line it starts the server on the loopback device, mounts the served folder once per "machine",
# runs the multi-machine tests with those mounts, and reports every case. Writes report.txt, the
# tests' output and status to /out, then powers the machine off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
# An emulated machine is slow: a case fails by its own bounds, not by the test library's watchdog,
# which would end every later case of that file system with it.
export QTEST_FUNCTION_TIMEOUT=900000
arg() { sed -n "s/.*czat\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
here=$(dirname "$(arg guest)")
build=$(arg build)
. "$here/servers.sh"

guest_up
here=$(host_path "$here")
build=$(host_path "$build")
# The tests were built to find the programs where the host has them.
export CZATOWIK_BIN_DIR=$build/bin

report=/out/report.txt
note() { echo "realshares: $*" | tee -a "$report"; }
status=0
note "guest up after $(cut -d' ' -f1 /proc/uptime) s: kernel $(uname -r), $(nproc) CPUs, $(free -m | awk '/^Mem/{print $2}') MiB"

# run_cases FS: the multi-machine tests on the mounts, one report line per case.
run_cases() {
  local fs=$1 started=$SECONDS rc tracer=
  if [ -n "$(arg trace)" ]; then
    [ "$(arg trace)" = strace ] && mkdir -p /tmp/traced /out/strace-$fs && printf '#!/bin/sh\nexec strace -f -tt -e trace=fcntl,pread64,pwrite64,openat,close,ftruncate,fallocate -o /out/strace-%s/cli.$$ %s/bin/czatowik-cli "$@"\n' \
      "$fs" "$build" >/tmp/traced/czatowik-cli &&
      chmod +x /tmp/traced/czatowik-cli && export CZATOWIK_BIN_DIR=/tmp/traced
    (while :; do
      echo "== $(cut -d' ' -f1 /proc/uptime)"
      cat /proc/locks
      grep -H '^lock:' /proc/[0-9]*/fdinfo/* 2>/dev/null | sed 's|/fdinfo/| |' | while read -r where lock; do
        echo "$where $(cat ${where%% *}/comm 2>/dev/null) $lock"
      done
      [ "$fs" = smb ] && smbstatus -B 2>&1
      sleep 2
    done >"/out/locks-$fs.log" 2>&1) &
    tracer=$!
  fi
  CZATOWIK_SHARE_MOUNTS=$MOUNTS CZATOWIK_SHARE_SERVER=$SERVED CZATOWIK_SHARE_KIND=${fs%-leases} \
    CZATOWIK_SHARE_RESTART="bash $here/servers.sh restart $fs" \
    CZATOWIK_SHARE_ISOLATED=$ISOLATED CZATOWIK_SHARE_CUT_OFF="bash $here/servers.sh cut-off" \
    "$build/bin/tst_twomachines" -maxwarnings 0 -o "/out/$fs.xml,junitxml" -o -,txt $(arg cases | tr , ' ') >"/out/$fs.log" 2>&1
  rc=$?
  [ -n "$tracer" ] && kill "$tracer"
  export CZATOWIK_BIN_DIR=$build/bin
  grep -E '^(PASS|FAIL!|SKIP|XFAIL|XPASS) ' "/out/$fs.log" | grep -v -E '::(initTestCase|cleanupTestCase)\(\)' |
    sed -E "s/^(\S+)\s*: TwoMachinesTest::/  $fs  \1  /" | tee -a "$report"
  grep -E '^QINFO.*(delivery|gone|rejoin|burst|churn|restart|taken back)' "/out/$fs.log" | sed -E "s/^QINFO\s*: TwoMachinesTest::/  $fs  info  /" |
    tee -a "$report"
  # Seconds per case, to keep the tier affordable: beside the report, which stays short enough to
  # be read whole where only the start and the end of the output are shown.
  sed -n 's/.*<testcase name="\([^"]*\)".*time="\([^"]*\)".*/\2 \1/p' "/out/$fs.xml" 2>/dev/null |
    awk -v fs="$fs" '{printf "  %s  time  %6.1f s  %s\n", fs, $1, substr($0, index($0, " ") + 1)}' >>/out/times.txt
  grep -q '^Totals:' "/out/$fs.log" || rc=1
  note "$fs: $(grep '^Totals:' "/out/$fs.log" | cut -d' ' -f2-) in $((SECONDS - started)) s, exit $rc"
  [ $rc = 0 ] || status=1
}

# Nobody present counted gone, under saves, slot tests, failed reads and kills (tst_proofoflife).
run_proofs() {
  local fs=$1 started=$SECONDS rc locks=
  case $fs in *-nolock | *-nobrl) locks=local ;; esac
  CZATOWIK_SHARE_LOCKS=$locks CZATOWIK_SHARE_MOUNTS=$MOUNTS CZATOWIK_SHARE_SERVER=$SERVED CZATOWIK_SHARE_KIND=${fs%-leases} \
    "$build/bin/tst_proofoflife" -maxwarnings 0 $(arg cases | tr , ' ') >"/out/$fs-proofs.log" 2>&1
  rc=$?
  grep -E '^(PASS|FAIL!|SKIP) ' "/out/$fs-proofs.log" | grep -v -E '::(initTestCase|cleanupTestCase)\(\)' |
    sed -E "s/^(\S+)\s*: ProofOfLifeTest::/  $fs  \1  /" | tee -a "$report"
  grep -E '^QINFO.*copies started' "/out/$fs-proofs.log" | sed -E "s/^QINFO\s*: ProofOfLifeTest::/  $fs  info  /" | tee -a "$report"
  grep -q '^Totals:' "/out/$fs-proofs.log" || rc=1
  note "$fs: proof of life $(grep '^Totals:' "/out/$fs-proofs.log" | cut -d' ' -f2-) in $((SECONDS - started)) s, exit $rc"
  [ $rc = 0 ] || status=1
}

# The SMB server's change notices as the program asks for them (the share cases of tst_sharenotifier).
run_notices() {
  CZATOWIK_SHARE_MOUNTS=$MOUNTS CZATOWIK_SHARE_KIND=smb CZATOWIK_SHARE_RESTART="bash $here/servers.sh restart smb" \
    "$build/bin/tst_sharenotifier" >/out/sharenotifier.log 2>&1
  local rc=$?
  grep -E '^(FAIL!|QINFO) ' /out/sharenotifier.log | sed -E 's/^(\S+)\s*: ShareNotifierTest::/  smb  \1  /' | tee -a "$report"
  note "smb: the server's change notices: $(grep '^Totals:' /out/sharenotifier.log | cut -d' ' -f2-), exit $rc"
  [ $rc = 0 ] || status=1
}

for fs in $(arg fs | tr , ' '); do
  started=$SECONDS
  case $fs in
  nfs4 | nfs3 | nfs3-nolock) nfs_up && nfs_mount "$fs" ;;
  smb) smb_up && smb_mount ;;
  smb-nobrl) smb_up && smb_mount nobrl ;;
  smb-leases) smb_up leases && smb_mount ;;
  *) false ;;
  esac || {
    note "$fs: FAILED to serve or mount the folder"
    status=1
    continue
  }
  note "$fs: served and mounted in $((SECONDS - started)) s: $(grep -E " ${MOUNTS%%:*} " /proc/mounts | cut -d' ' -f3,4 | sed 's/password=[^,]*,//')"
  # Where locks stay on each machine, the proofs of life are what changes: only they run there.
  case $fs in *-nolock | *-nobrl) ;; *) run_cases "$fs" ;; esac
  run_proofs "$fs"
  [ "$fs" = smb ] && run_notices
  share_down "$fs"
done

note "$( ((status)) && echo FAILED || echo passed) after $(cut -d' ' -f1 /proc/uptime) s of guest time"
echo $status >/out/status
sync
echo o >/proc/sysrq-trigger
sleep 10
