#!/usr/bin/env bash
# The real-kernel tests' kernel, made ready once in CACHE/VERSION (CACHE is shared by the build trees of
# a user, kernel/README.md): Debian's kernel image and its serio_raw module, taken out of
# linux-image-VERSION (downloaded with apt-get download, unpacked with dpkg-deb, never installed), and
# userio.ko, built out of tree from Debian's kernel source (linux-source-6.1) against the headers
# linux-headers-VERSION. VERSION is the one whose headers tools/install-deps installed (the one
# linux-headers-amd64 names). A second run finds everything in CACHE/VERSION and does nothing.
# Two runs at once (two build trees' tests) take turns: the one that holds CACHE/VERSION.lock (flock)
# makes the files, in a folder of its own, and renames each into place only when it is whole, so a
# file that is there is complete; the other waits for the lock and then finds them. Prints the folder
# with vmlinuz, serio_raw.ko and userio.ko.
# Usage: prepare.sh CACHE
set -euo pipefail
cache=$(mkdir -p "$1" && realpath "$1")
fail() { echo "prepare.sh: $*" >&2; exit 1; }
# How long a run waits for another one to finish (a download and a build take some 10 s here).
lock_wait=${GLYPHDECK_KERNEL_LOCK_WAIT:-600}

version=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 2>/dev/null | grep -o 'linux-headers-[^ ,]*' | head -n 1) || true
version=${version#linux-headers-}
if [ -z "$version" ] || [ ! -e "/lib/modules/$version/build/Makefile" ]; then
    # Without the meta package: the newest headers of the plain amd64 flavour that are installed.
    version=$(find /usr/src -maxdepth 1 -name 'linux-headers-*-amd64' ! -name '*-cloud-amd64' ! -name '*-rt-amd64' \
              -printf '%f\n' | sed 's/^linux-headers-//' | sort -V | tail -n 1)
fi
if [ -z "$version" ] || [ ! -e "/lib/modules/$version/build/Makefile" ]; then
    fail "no linux-headers-*-amd64 installed; run tools/install-deps tests"
fi
source_tar=$(find /usr/src -maxdepth 1 -name 'linux-source-6.1.tar.xz' | head -n 1)
[ -n "$source_tar" ] || fail "no /usr/src/linux-source-6.1.tar.xz; run tools/install-deps tests"

out=$cache/$version
ready() { [ -s "$out/vmlinuz" ] && [ -s "$out/serio_raw.ko" ] && [ -s "$out/userio.ko" ]; }
if ready; then echo "$out"; exit 0; fi
exec 9>"$cache/$version.lock"
flock -w "$lock_wait" 9 || fail "another run has held $cache/$version.lock for ${lock_wait}s"
if ready; then echo "$out"; exit 0; fi
mkdir -p "$out"
# What a run that was killed left behind; no other run is at work while this one holds the lock.
find "$cache" -maxdepth 1 -name "$version.work.*" -exec rm -rf {} +
work=$(mktemp -d "$cache/$version.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ ! -s "$out/vmlinuz" ] || [ ! -s "$out/serio_raw.ko" ]; then
    # apt-get download writes into the current folder; _apt cannot enter a root-only temporary folder and
    # apt says so, which is harmless.
    chmod 755 "$work"
    download() {
        (cd "$work" && apt-get download -q "linux-image-$version" 2>&1) | grep -v '^W: Download is performed unsandboxed' >&2
        find "$work" -maxdepth 1 -name "linux-image-${version}_*.deb" | grep -q .
    }
    # A package list older than the archive names a file the archive no longer has: read it anew, once.
    download || { apt-get update -qq >&2 || true; download; } || true
    deb=$(find "$work" -maxdepth 1 -name "linux-image-${version}_*.deb" | head -n 1)
    [ -n "$deb" ] || fail "apt-get download linux-image-$version gave no package (if the archive no longer has it: apt-get install linux-headers-amd64 for the current headers, then run again)"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" "./boot/vmlinuz-$version" \
        "./lib/modules/$version/kernel/drivers/input/serio/serio_raw.ko"
    basename "$deb" >"$work/image-package"
    mv "$work/image-package" "$out/image-package"
    mv "$work/lib/modules/$version/kernel/drivers/input/serio/serio_raw.ko" "$out/serio_raw.ko"
    mv "$work/boot/vmlinuz-$version" "$out/vmlinuz"
fi
if [ ! -s "$out/userio.ko" ]; then
    build=$work/userio-build
    mkdir -p "$build"
    tar -xJf "$source_tar" -C "$build" --strip-components=4 linux-source-6.1/drivers/input/serio/userio.c
    echo 'obj-m := userio.o' >"$build/Kbuild"
    make -s -C "/lib/modules/$version/build" M="$build" modules >"$build/make.log" 2>&1 ||
        { cat "$build/make.log" >&2; fail "building userio.ko failed"; }
    mv "$build/userio.ko" "$out/userio.ko"
fi
echo "$out"
