#!/bin/bash
# Installing a local archive against bsdtar + cp, round by round on the same archive, so that both
# sides meet the same machine load. Prints one line per round: "bsdtar+cp installFromFile" in wall
# seconds.
#
#   bench/local_archive.sh BENCH_INSTALL ZIP WORK_FOLDER INSTALLER_TMPDIR [ROUNDS=5]
#
# BENCH_INSTALL is the bench_install program (its child-file mode runs one installFromFile). ZIP
# and WORK_FOLDER (bsdtar's output, cp's copy and the mods folder) should share a volume;
# INSTALLER_TMPDIR is where the installer makes its temporary folder: /dev/shm puts it on another
# volume, a folder beside ZIP on the same one. bench_install's own generator makes the 500 MB /
# 2,000-file stored ZIP (see its source).
set -eu
bench=$1 zip=$2 work=$3 tmp=$4 rounds=${5:-5}
TIMEFORMAT=%R
cat "$zip" >/dev/null
for _ in $(seq "$rounds"); do
    rm -rf "$work/u" "$work/c" "$work/mods"
    sync
    theirs=$( { time (mkdir "$work/u" && bsdtar -xf "$zip" -C "$work/u" && cp -r "$work/u" "$work/c"); } 2>&1)
    rm -rf "$work/u" "$work/c"
    sync
    ours=$( { time (TMPDIR="$tmp" "$bench" child-file "$zip" "$work/mods" >/dev/null); } 2>&1)
    rm -rf "$work/mods"
    echo "$theirs $ours"
done
