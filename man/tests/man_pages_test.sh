#!/usr/bin/env bash
# Every program's man page exists and formats without a single warning (groff -ww: all warnings on, -z:
# no output). Usage: man_pages_test.sh <groff> <program>...
set -u
groff=$1
shift
pages=$(dirname "$0")/..
status=0
for program in "$@"; do
    page=$pages/$program.1
    if [ ! -f "$page" ]; then echo "FAIL: no man page for $program"; status=1; continue; fi
    warnings=$("$groff" -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then echo "FAIL: $page:"; echo "$warnings"; status=1; fi
    for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
        grep -q "^\.SH \"\?$section\"\?\$" "$page" || { echo "FAIL: $page has no $section section"; status=1; }
    done
    grep -qE '^\.SH "?(OPTIONS|ARGUMENTS)"?$' "$page" || { echo "FAIL: $page has neither OPTIONS nor ARGUMENTS"; status=1; }
done
[ $status -eq 0 ] && echo "man pages: $# passed"
exit $status
