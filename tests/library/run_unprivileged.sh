#!/usr/bin/env bash
# Runs the library tests as an unprivileged user: root writes into
# read-only folders and reads any file, so as root the read-only folder and
# no-read-permission cases would not test anything. Exit 77 (skipped) when
# not root or when setpriv is missing, since the plain run covers that case.
set -u
tests="$1"
if [ "$(id -u)" -ne 0 ]; then echo "not root: the plain test run covers the permission cases"; exit 77; fi
if ! command -v setpriv > /dev/null; then echo "setpriv is missing: permission cases not run"; exit 77; fi
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$tests" "$copy/tests" && chmod 755 "$copy" "$copy/tests"
cd "$copy" && HOME="$copy" exec setpriv --reuid=65534 --regid=65534 --clear-groups ./tests --gtest_filter='Library.*'
