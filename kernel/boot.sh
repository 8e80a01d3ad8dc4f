#!/usr/bin/env bash
# Boots Debian's kernel in QEMU under TCG (software emulation: no KVM needed) with an initramfs made for
# one scenario, and passes when the scenario does. The initramfs holds busybox (static), serio_raw.ko and
# userio.ko (for modprobe), the given programs with the shared libraries ldd finds for them (stripped of their debugging
# information), the given data files, guest/init, guest/lib.sh and the scenario. The console is the first
# serial port, written to a file and shown when the scenario fails; a machine that has not powered off
# after the time limit is a failure.
#
# The guest's clock counts instructions (-icount shift=0: one instruction is one nanosecond of the guest's
# time) and skips the time the guest sleeps (sleep=off). So what the guest sees, its programs' real-time
# waits and its keyboard's real-time answers among them, does not depend on how fast the host is or how
# busy: a starved QEMU runs the same guest seconds, only slower; an idle guest costs no host time.
# Usage: boot.sh CACHE SCENARIO [--program PATH]... [--data PATH]... [--keep DIR]
#   CACHE      the folder of prepare.sh, which boot.sh runs first (it does nothing once the kernel is there)
#   SCENARIO   a script of guest/, run by the guest's init under busybox sh
#   --program  a program for /opt/glyphdeck/bin (the guest's PATH)
#   --data     a file or folder for /data
#   --keep     leaves the console log and the initramfs in DIR
# GLYPHDECK_KERNEL_TIME_LIMIT: seconds of the host's time the machine may run (default 300: a scenario takes
# some 5 to 15 s here, many times that on one busy core).
set -uo pipefail
here=$(dirname "$(realpath "$0")")
cache=$1
scenario=$2
shift 2
programs=()
data=()
keep=
while [ $# -gt 0 ]; do
    case $1 in
        --program) programs+=("$2"); shift 2 ;;
        --data) data+=("$2"); shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        *) echo "boot.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
limit=${GLYPHDECK_KERNEL_TIME_LIMIT:-300}
fail() { echo "FAIL: $*"; exit 1; }

for tool in qemu-system-x86_64 cpio depmod; do
    command -v "$tool" >/dev/null || fail "$tool is missing; run tools/install-deps tests"
done
busybox=/bin/busybox
[ -x "$busybox" ] && file -L "$busybox" 2>/dev/null | grep -q 'statically linked' || busybox=/usr/bin/busybox
[ -x "$busybox" ] || fail "busybox (static) is missing; run tools/install-deps tests"
[ -f "$scenario" ] || fail "no scenario $scenario"
kernel=$("$here/prepare.sh" "$cache") || fail "the kernel is not ready (prepare.sh)"

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
root=$top/root
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,dev,proc,sys,tmp,lib/modules,opt/glyphdeck/bin,data}
cp "$busybox" "$root/bin/busybox"
# The modules where modprobe looks for them, with their index (depmod of kmod).
version=$(basename "$kernel")
modules=$root/lib/modules/$version/kernel/drivers/input/serio
mkdir -p "$modules"
cp "$kernel/serio_raw.ko" "$kernel/userio.ko" "$modules/"
depmod -b "$root" "$version" 2>"$top/depmod.log" || { cat "$top/depmod.log"; fail "depmod"; }
cp "$here/guest/init" "$root/init"
cp "$here/guest/lib.sh" "$root/lib.sh"
cp "$scenario" "$root/scenario.sh"
chmod 755 "$root/init"

# A library ldd names goes to the same path in the guest; the loader too.
copy_file() {
    mkdir -p "$root$(dirname "$2")"
    [ -e "$root$2" ] || objcopy --strip-debug "$1" "$root$2" 2>/dev/null || cp "$1" "$root$2"
}
for program in "${programs[@]}"; do
    [ -x "$program" ] || fail "no program $program"
    copy_file "$program" "/opt/glyphdeck/bin/$(basename "$program")"
    while read -r library; do
        copy_file "$(realpath "$library")" "$library"
    done < <(ldd "$program" | grep -o '/[^ ]*')
done
for item in "${data[@]}"; do
    cp -r "$item" "$root/data/"
done
(cd "$root" && find . | cpio -o -H newc --quiet) >"$top/initramfs.cpio" || fail "cpio"

console=$top/console.log
start_ns=$(date +%s%N)
timeout --kill-after=5 "$limit" qemu-system-x86_64 -machine pc -accel tcg -icount shift=0,sleep=off -m 1024 -smp 1 -nodefaults -no-reboot \
    -display none -monitor none -serial "file:$console" \
    -kernel "$kernel/vmlinuz" -initrd "$top/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet" >"$top/qemu.log" 2>&1
qemu_status=$?
elapsed_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
[ -n "$keep" ] && mkdir -p "$keep" && cp "$console" "$top/initramfs.cpio" "$keep/"
tr -d '\r' <"$console" >"$top/console.txt"
if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    cat "$top/console.txt"
    fail "the machine did not power off within ${limit}s"
fi
[ "$qemu_status" -eq 0 ] || { cat "$top/qemu.log" "$top/console.txt"; fail "qemu-system-x86_64 exited $qemu_status"; }
if ! grep -q '^guest: scenario exit 0 ' "$top/console.txt"; then
    cat "$top/console.txt"
    fail "scenario $(basename "$scenario") failed"
fi
# What the scenario printed, without the kernel's messages.
grep -v '^\[ *[0-9.]*\]' "$top/console.txt"
echo "boot.sh: $(basename "$scenario") passed, the machine ran $((elapsed_ms / 1000)).$(printf %03d $((elapsed_ms % 1000)))s"
