#!/usr/bin/env bash
# Every CTest label of a build tree has its row in the labels table of the testing document, so
# that `scripts/test.sh -L LABEL` is never a guess.
# usage: labels_documented.sh BUILD_DIR DOCUMENT
set -euo pipefail
build=${1:?usage: labels_documented.sh BUILD_DIR DOCUMENT}
document=${2:?usage: labels_documented.sh BUILD_DIR DOCUMENT}
# ctest lists them as "All Labels:" and then one indented label a line.
labels=$(ctest --test-dir "$build" --print-labels | sed -n 's/^ \{1,\}\([^ ]\{1,\}\)$/\1/p')
[ -n "$labels" ] || { echo "no labels found in $build" >&2; exit 1; }
missing=0
for label in $labels; do
    if grep -qF "| \`$label\` |" "$document"; then
        echo "documented: $label"
    else
        echo "not in the labels table of $document: $label"
        missing=1
    fi
done
exit "$missing"
