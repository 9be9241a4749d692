#!/usr/bin/env bash
# The floors of src/, top to bottom: a file may include its own folder and the floors below its
# own, never a floor above it nor a neighbour on its own floor. Usage: layers.sh SOURCE_DIR
set -euo pipefail
src="${1:?source folder}/src"

floors=(
  "main"
  "start"
  "backends/linux backends/win32"
  "lib"
  "tray shortcut"
  "commands"
  "window capture"
  "state"
  "store"
  "host"
  "platform"
  "image json"
  "files"
  "os os/posix os/win32"
  "text config"
)
# Includes that still run up, each until the redesign step that removes it. Empty when the house
# stands as built.
known_exceptions=(
)

declare -A floor_of
for i in "${!floors[@]}"; do
  for folder in ${floors[$i]}; do floor_of[$folder]=$i; done
done

# The folder a path under src/ belongs to: backends and OS services by their second component
# too; "main" for the files at the top.
folder_of() {
  local path=$1
  case "$path" in
    backends/*/* | os/*/*) local rest=${path#*/}; echo "${path%%/*}/${rest%%/*}" ;;
    */*) echo "${path%%/*}" ;;
    *) echo main ;;
  esac
}

failures=0
declare -A exception_seen
while IFS= read -r file; do
  rel=${file#"$src"/}
  from=$(folder_of "$rel")
  if [[ -z "${floor_of[$from]+x}" ]]; then
    echo "$rel: folder $from stands on no floor of the table"; failures=$((failures + 1)); continue
  fi
  while IFS= read -r included; do
    to=$(folder_of "$included")
    [[ "$to" == "$from" ]] && continue
    # An OS service's implementation includes the interface it implements.
    [[ "$from" == os/* && "$to" == os ]] && continue
    if [[ -z "${floor_of[$to]+x}" ]]; then
      echo "$rel includes $included: folder $to stands on no floor of the table"; failures=$((failures + 1))
      continue
    fi
    if (( floor_of[$to] <= floor_of[$from] )); then
      exception=0
      for known in "${known_exceptions[@]}"; do [[ "$known" == "$rel $included" ]] && exception=1; done
      if (( exception )); then exception_seen["$rel $included"]=1; continue; fi
      echo "$rel ($from) includes $included ($to), which is not below it"; failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

for known in "${known_exceptions[@]}"; do
  if [[ -z "${exception_seen[$known]+x}" ]]; then
    echo "$known no longer runs up: take it off the list"; failures=$((failures + 1))
  fi
done

if (( failures )); then echo "$failures includes run against the floors"; exit 1; fi
echo "every include points down"
