# shellcheck shell=bash
# A single-node Slurm cluster in a scratch folder, for tests: munged,
# slurmctld and slurmd run in the foreground as children of this shell,
# with their keys, sockets, state, logs and configuration in the folder and
# free ports of their own, so nothing of a real installation is touched.
#
#   . scratch_slurm.sh
#   start_scratch_slurm FOLDER   # exports SLURM_CONF; returns when the node is idle
#   stop_scratch_slurm           # ends the daemons it started
#
# Needs root (slurmd starts the jobs) and the Debian packages munge,
# slurmctld, slurmd and slurm-client.

scratch_slurm_pids=()

scratch_slurm_missing() {
  local tool
  for tool in munged mungekey munge slurmctld slurmd sbatch sinfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool"; return 0; }
  done
  return 1
}

# Two ports nobody listens on (asked of the system, then released).
scratch_slurm_free_ports() {
  python3 -c 'import socket
ports = []
for _ in range(2):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); ports.append(s); 
print(" ".join(str(s.getsockname()[1]) for s in ports))'
}

stop_scratch_slurm() {
  local pid
  for pid in "${scratch_slurm_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${scratch_slurm_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  scratch_slurm_pids=()
}

start_scratch_slurm() {
  local dir=$1 node ctld_port node_port cpus i
  mkdir -p "$dir"/key "$dir"/socket "$dir"/state "$dir"/spool "$dir"/log
  chmod 700 "$dir"/key
  chmod 755 "$dir" "$dir"/socket
  mungekey -c -k "$dir"/key/munge.key
  munged -F --key-file="$dir"/key/munge.key --socket="$dir"/socket/munge.socket \
    --pid-file="$dir"/key/munged.pid --log-file="$dir"/log/munged.log --seed-file="$dir"/key/munged.seed \
    >"$dir"/log/munged.out 2>&1 &
  scratch_slurm_pids+=($!)
  for i in $(seq 100); do
    munge -S "$dir"/socket/munge.socket -n 2>/dev/null | unmunge -S "$dir"/socket/munge.socket >/dev/null 2>&1 && break
    if [ "$i" -eq 100 ] || ! kill -0 "${scratch_slurm_pids[0]}" 2>/dev/null; then
      echo "munged did not start:"
      cat "$dir"/log/munged.out
      return 1
    fi
    sleep 0.1
  done

  node=$(hostname -s 2>/dev/null || hostname)
  read -r ctld_port node_port < <(scratch_slurm_free_ports)
  cpus=$(nproc)
  cat >"$dir"/slurm.conf <<CONF
ClusterName=scratch
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
AuthType=auth/munge
AuthInfo=socket=$dir/socket/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/state/slurmctld.pid
SlurmdPidFile=$dir/spool/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=scratch Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$dir/slurm.conf
  slurmctld -D -f "$SLURM_CONF" >"$dir"/log/slurmctld.out 2>&1 &
  scratch_slurm_pids+=($!)
  slurmd -D -N "$node" -f "$SLURM_CONF" >"$dir"/log/slurmd.out 2>&1 &
  scratch_slurm_pids+=($!)
  for i in $(seq 300); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && return 0
    sleep 0.1
  done
  echo "the scratch Slurm node did not come up:"
  tail -n 20 "$dir"/log/slurmctld.out "$dir"/log/slurmd.out
  return 1
}
