#!/usr/bin/env bash
# The program's folders stand on floors: a folder includes its own headers and those of folders
# on lower floors, never one on its own floor or above (docs/architecture.md draws them). Every
# `#include "folder/..."` line of every C++ file is checked; a folder with C++ files that has no
# floor here fails too, so a new folder is given its place.
# usage: include_floors.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?usage: include_floors.sh SOURCE_DIR}

# Lowest first. tests/, bench/ and fuzz/ stand above every floor and are not checked.
floors=(
    "core"                       # results, clock, stop token, config values, the UI bridge
    "platform"                   # the OS interfaces and their implementations
    "store net"                  # the local database and its folders; HTTP to the service
    "loops service"              # the loops' shared context; the reference service
    "login tracking screenshots" # the login logic and screen; the activity and screenshot pipelines
    "session"                    # the work session and the dashboard
    "app packaging"              # the program: composition root, window, tray; the package's helpers
)
unchecked=" tests bench fuzz "

declare -A floor_of
for index in "${!floors[@]}"; do
    for folder in ${floors[$index]}; do
        floor_of[$folder]=$index
    done
done

failed=0
cd "$source_dir"
for folder in $(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f\n' | sort); do
    [[ $unchecked == *" $folder "* ]] && continue
    files=$(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    [ -n "$files" ] || continue
    if [ -z "${floor_of[$folder]+set}" ]; then
        echo "$folder/ has no floor in $0"
        failed=1
        continue
    fi
    own=${floor_of[$folder]}
    # file:line:#include "target/..." for every include of another top folder's header.
    while IFS=: read -r file line target; do
        [ "$target" = "$folder" ] && continue
        if [ -z "${floor_of[$target]+set}" ]; then
            [[ $unchecked == *" $target "* ]] || continue  # not a folder of the program
            echo "$file:$line: $folder/ includes $target/, which stands above every floor"
            failed=1
        elif ((floor_of[$target] >= own)); then
            echo "$file:$line: $folder/ (floor $own) includes $target/ (floor ${floor_of[$target]})"
            failed=1
        fi
    done < <(grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' $files |
        sed -E 's/^([^:]+):([0-9]+):[^"]*"([^"/]+)\/.*$/\1:\2:\3/')
done
if ((failed == 0)); then
    echo "every include stands on a lower floor"
fi
exit "$failed"
