#!/usr/bin/env bash
# ctest kernel_prepare_lock_test: prepare.sh on a cache of the test's own, with stand-ins for apt-get,
# dpkg-deb, make and the source archive's tar (nothing is downloaded or built; the version found is the
# machine's own). A second run started while the first is held in its download waits for the lock and
# then finds the first one's files: one download, one build, one folder. A run killed in its download
# leaves no file in CACHE/VERSION; the next run removes its work folder and makes everything.
# Usage: prepare_test.sh PREPARE_SH
set -uo pipefail
prepare=$(realpath "$1")
top=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL -- "-${pid}" 2>/dev/null; done
    rm -rf "${top}"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# wait_for WHAT COMMAND...: until COMMAND succeeds; 30 s without it is a hang.
wait_for() {
    local what=$1 tries=0
    shift
    until "$@"; do
        tries=$((tries + 1))
        [[ ${tries} -ge 300 ]] && fail "timed out waiting for ${what}"
        sleep 0.1
    done
}

stubs=${top}/stubs
mkdir -p "${stubs}"
export STUB_LOG=${top}/log STUB_HOLD=${top}/hold
# apt-get download: a package file, after a line from the FIFO STUB_HOLD when that exists.
cat >"${stubs}/apt-get" <<'EOF'
#!/usr/bin/env bash
[[ $1 == download ]] || exit 0
echo "download $$" >>"${STUB_LOG}"
if [[ -p ${STUB_HOLD} ]]; then read -r _ <"${STUB_HOLD}"; fi
touch "${3}_1_amd64.deb"
EOF
# dpkg-deb --fsys-tarfile DEB: the two files prepare.sh takes out of the image package.
cat >"${stubs}/dpkg-deb" <<'EOF'
#!/usr/bin/env bash
deb=$(basename "$2")
version=${deb#linux-image-}
version=${version%%_*}
staged=$(mktemp -d)
mkdir -p "${staged}/boot" "${staged}/lib/modules/${version}/kernel/drivers/input/serio"
echo kernel >"${staged}/boot/vmlinuz-${version}"
echo module >"${staged}/lib/modules/${version}/kernel/drivers/input/serio/serio_raw.ko"
/usr/bin/tar -c -C "${staged}" .
rm -rf "${staged}"
EOF
# tar -xJf of the source archive: a userio.c; any other tar is the real one.
cat >"${stubs}/tar" <<'EOF'
#!/usr/bin/env bash
if [[ $1 == -xJf ]]; then echo 'source' >"$4/userio.c"; exit 0; fi
exec /usr/bin/tar "$@"
EOF
cat >"${stubs}/make" <<'EOF'
#!/usr/bin/env bash
for arg in "$@"; do [[ ${arg} == M=* ]] && module=${arg#M=}; done
echo "make $$" >>"${STUB_LOG}"
echo userio >"${module}/userio.ko"
EOF
chmod 755 "${stubs}"/*
export PATH=${stubs}:${PATH}

# start NAME: prepare.sh on the cache in its own process group, its output in NAME.out.
start() {
    setsid bash "${prepare}" "${top}/cache" >"${top}/$1.out" 2>"${top}/$1.err" &
    pids+=($!)
}
count() { grep -c "^$1 " "${STUB_LOG}" 2>/dev/null || true; }
downloads_are() { [[ $(count download) -eq $1 ]]; }

# Two runs at once: the second waits while the first is held in its download.
mkfifo "${STUB_HOLD}"
start first
wait_for "the first run's download" downloads_are 1
lock_inode() { stat -c %i "${top}/cache/"*.lock 2>/dev/null; }
inode=$(lock_inode) || fail "no lock file in the cache"
start second
second=${pids[-1]}
# The kernel lists a process waiting for a flock with "->" in /proc/locks.
second_waits() { grep -E -- "-> FLOCK .*:${inode} " /proc/locks | grep -q .; }
wait_for "the second run to wait for the lock" second_waits
echo go >"${STUB_HOLD}"
wait "${pids[0]}" || { cat "${top}/first.err"; fail "the first run failed"; }
wait "${second}" || { cat "${top}/second.err"; fail "the second run failed"; }
folder=$(cat "${top}/first.out")
[[ -n ${folder} && $(cat "${top}/second.out") == "${folder}" ]] || fail "the runs printed '${folder}' and '$(cat "${top}/second.out")'"
[[ $(count download) -eq 1 && $(count make) -eq 1 ]] || { cat "${STUB_LOG}"; fail "not one download and one build"; }
for file in vmlinuz serio_raw.ko userio.ko; do [[ -s ${folder}/${file} ]] || fail "no ${file} in ${folder}"; done
[[ $(find "${top}/cache" -maxdepth 1 -name '*.work.*' | wc -l) -eq 0 ]] || fail "a work folder was left"

# A run killed in its download: nothing in CACHE/VERSION; the next one cleans up and makes it all.
rm -rf "${top}/cache" "${STUB_LOG}"
start killed
wait_for "the killed run's download" downloads_are 1
kill -KILL -- "-${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null
[[ $(find "${top}/cache" -mindepth 2 -type f | wc -l) -eq 0 ]] || { find "${top}/cache"; fail "the killed run left files"; }
[[ $(find "${top}/cache" -maxdepth 1 -name '*.work.*' | wc -l) -eq 1 ]] || fail "no work folder of the killed run"
rm "${STUB_HOLD}"
start again
wait "${pids[-1]}" || { cat "${top}/again.err"; fail "the run after the killed one failed"; }
folder=$(cat "${top}/again.out")
for file in vmlinuz serio_raw.ko userio.ko; do [[ -s ${folder}/${file} ]] || fail "no ${file} after the killed run"; done
[[ $(find "${top}/cache" -maxdepth 1 -name '*.work.*' | wc -l) -eq 0 ]] || fail "the killed run's work folder was left"
echo "PASS: one download and one build for two runs at once; a killed run left nothing half made"
