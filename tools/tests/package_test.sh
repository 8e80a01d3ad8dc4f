#!/usr/bin/env bash
# The Debian package as CPack makes it from this build, judged by lintian: no error and no warning
# (the ones the package's overrides name are explained there, cmake/debian/lintian-overrides); its man
# pages compressed and readable, its copyright and changelog in place.
# Usage: package_test.sh <build directory>
set -u
build=$(realpath "$1")
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$top" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$top/package" >"$top/cpack.log" 2>&1) ||
    { cat "$top/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$top/package" -maxdepth 1 -name "glyphdeck_*.deb" -print -quit)
[ -n "$deb" ] || fail "no package made: $(ls "$top/package")"

# lintian refuses nothing for running as root, but says so on every run: that line is left out.
report=$(lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>&1)
status=$?
report=$(grep -v "running with root privileges" <<<"$report")
[ $status -eq 0 ] || fail "lintian $(basename "$deb") exits $status: $report"
grep -q "^[EW]: " <<<"$report" && fail "lintian: $report"

dpkg-deb -x "$deb" "$top/root" || fail "dpkg-deb -x"
for file in usr/share/doc/glyphdeck/copyright usr/share/doc/glyphdeck/changelog.Debian.gz usr/share/man/man1/deckemu.1.gz; do
    [ -s "$top/root/$file" ] || fail "the package has no $file"
done
[ -z "$(find "$top/root/usr/share/man" -name '*.1')" ] || fail "uncompressed man pages: $(find "$top/root/usr/share/man" -name '*.1')"
man -l "$top/root/usr/share/man/man1/deckemu.1.gz" 2>/dev/null | grep -q "deckemu" || fail "man cannot read deckemu.1.gz"
head -n 1 "$top/root/usr/share/doc/glyphdeck/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file is not in the machine-readable format"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
zcat "$top/root/usr/share/doc/glyphdeck/changelog.Debian.gz" | grep -qF -- " -- $maintainer  " ||
    fail "the changelog's trailer does not name the maintainer $maintainer"
echo "package: $(basename "$deb") passed lintian"
