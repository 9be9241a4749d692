#!/usr/bin/env bash
# No header name stands in two folders of src/, so that an include names what it brings: the two
# backends alone may each have a header of one name for the same role (webview.h, facilities.h).
# Usage: header_names.sh SOURCE_DIR
set -euo pipefail
src="${1:?source folder}/src"

failures=0
declare -A first_of
while IFS= read -r header; do
  rel=${header#"$src"/}
  name=${rel##*/}
  if [[ -n "${first_of[$name]+x}" ]]; then
    other=${first_of[$name]}
    [[ "$other" == backends/* && "$rel" == backends/* ]] && continue
    echo "$rel and $other share a name"
    failures=$((failures + 1))
  else
    first_of[$name]=$rel
  fi
done < <(find "$src" -name '*.h' | sort)

if (( failures )); then echo "$failures header names repeat across folders"; exit 1; fi
echo "every header name stands once"
