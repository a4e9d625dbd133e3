#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, started and stopped here: scripts/slurm-sweep runs a
# small experiment as a job array of 4 shards and a merge job, and the merged files must equal
# those of the same experiment swept locally. Skipped (exit 77) only when Slurm is not installed
# or the test cannot start daemons (not root); scripts/install-deps installs it.
set -u
sweep=$(realpath "$1")
slurm_sweep=$(realpath "$2")
skip() { echo "SKIP: $*"; exit 77; }
for tool in munged mungekey slurmctld slurmd sbatch squeue sinfo scancel; do
    command -v "$tool" >/dev/null || skip "$tool is missing; scripts/install-deps installs Slurm and munge"
done
[ "$(id -u)" -eq 0 ] || skip "starting munged and slurmd needs root"
id munge >/dev/null 2>&1 || skip "there is no munge user"

work=$(mktemp -d)
chmod 755 "$work" # munged refuses a socket folder that others cannot enter
pids=()
cleanup() {
    [ -n "${SLURM_CONF:-}" ] && squeue -h -o %A 2>/dev/null | xargs -r scancel 2>/dev/null
    # The daemons in the reverse order of their start; pid files vanish before a daemon has
    # exited, so each is waited for by its process id.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null
        wait "${pids[$i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; for log in "$work"/*.log; do echo "== $log"; tail -n 20 "$log"; done; exit 1; }

# munge, as its own user, with a key of its own in this folder.
mkdir -p "$work/munge"
chown munge:munge "$work/munge"
# Before munged starts: it checks at once that others can enter its socket folder, and a chmod
# after the start raced with that check.
chmod 711 "$work/munge"
setpriv --reuid=munge --regid=munge --clear-groups mungekey --create --keyfile="$work/munge/munge.key" \
    || die "mungekey"
socket="$work/munge/munge.socket"
setpriv --reuid=munge --regid=munge --clear-groups munged --foreground --socket="$socket" \
    --key-file="$work/munge/munge.key" --pid-file="$work/munge/munged.pid" \
    --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed" >"$work/munged.log" 2>&1 &
pids+=($!)

host=$(hostname -s) # slurmd finds its node by the short name
port=$((20000 + ($$ % 10000) * 2)) # two ports of our own, so that no other cluster answers
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<CONF
ClusterName=trelvane-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
for _ in $(seq 200); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || die "munged did not start"
slurmctld -D -i >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = "idle" ] && break
    sleep 0.2
done
[ "$(sinfo -h -o %T 2>/dev/null)" = "idle" ] || die "the node did not become idle: $(sinfo 2>&1)"

cat >"$work/experiment.toml" <<'TOML'
steps = 200
repetitions = 3
seed = 2024
[fixed]
cell-size = 8
[vary]
evaporation = [0.2, 0.5]
agents = [30, 90]
[record]
every = 4
pictures = "last"
TOML
"$sweep" "$work/experiment.toml" --out "$work/local" --jobs 2 -q || fail "local sweep exited $?"

wait_for_job() { # $1: job id; polled, since sbatch --wait answers late
    for _ in $(seq 600); do
        [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return 0
        sleep 0.2
    done
    return 1
}
submitted=$(TRELVANE_SWEEP="$sweep" "$slurm_sweep" --shards 4 --throttle 2 \
    "$work/experiment.toml" "$work/cluster" 2>&1) || die "slurm-sweep: $submitted"
echo "$submitted"
array_job=$(sed -nE 's/^array job ([0-9]+) .*/\1/p' <<<"$submitted")
merge_job=$(sed -nE 's/.*merge job ([0-9]+);.*/\1/p' <<<"$submitted")
[ -n "$array_job" ] && [ -n "$merge_job" ] || die "no job ids in: $submitted"
wait_for_job "$merge_job" || die "the merge job did not end: $(squeue 2>&1)"

for k in 1 2 3 4; do
    [ -f "$work/cluster/shard-$k/runs.csv" ] || fail "shard $k did not run: $(cat "$work/cluster"/slurm-*_$k.out 2>/dev/null)"
done
grep -q "merged 4 shards: 12 runs" "$work/cluster"/slurm-merge-*.out \
    || fail "merge log: $(cat "$work/cluster"/slurm-merge-*.out)"
cmp -s <(cut -d, -f1-17 "$work/local/runs.csv") <(cut -d, -f1-17 "$work/cluster/runs.csv") \
    || fail "runs.csv differs from the local sweep's"
for file in counts.csv summary.png pictures/run-0.png pictures/run-11.png; do
    cmp -s "$work/local/$file" "$work/cluster/$file" || fail "$file differs from the local sweep's"
done

# A bad experiment is refused before anything is submitted.
printf '[vary]\nagents = []\n' >"$work/bad.toml"
TRELVANE_SWEEP="$sweep" "$slurm_sweep" "$work/bad.toml" "$work/bad" 2>"$work/err" >/dev/null
[ $? -eq 2 ] || fail "a bad experiment: exit status"
grep -q "agents: the list is empty" "$work/err" || fail "a bad experiment: $(cat "$work/err")"
[ -z "$(squeue -h 2>/dev/null)" ] || fail "a job was submitted for a bad experiment"

echo "$failures failures"
[ "$failures" -eq 0 ]
