#!/usr/bin/env bash
# Each folder of src/ is one namespace: every file of a folder opens the same outermost named
# namespace (anonymous ones aside, nested ones inside it allowed), or none at all for the folders
# of the program's top that live in the global one. A block that only declares another folder's
# classes ahead (`namespace host { class App; }`) does not count. Usage: namespaces.sh SOURCE_DIR
set -euo pipefail
src="${1:?source folder}/src"

# The outermost namespaces that a file opens, one a line; "(global)" when it opens none.
namespaces_of() {
  awk '
    # The namespaces open at this line, outermost first; a block counts once it holds more than
    # declarations ahead of classes.
    /^namespace ([A-Za-z_][A-Za-z_0-9:]*)? ?\{/ {
      name = $2 == "{" ? "" : $2; sub(/::.*/, "", name)
      depth++; open_name[depth] = name; forward_only[depth] = 1; next
    }
    depth > 0 && /^}  \/\/ namespace/ { close_block(); next }
    depth > 0 && /^}$/ && forward_only[depth] { close_block(); next }
    depth > 0 && !/^[[:space:]]*((class|struct) [A-Za-z_0-9]+;)?[[:space:]]*$/ { forward_only[depth] = 0 }
    function close_block() {
      if (depth == 1 && open_name[1] != "" && !forward_only[1]) seen[open_name[1]] = 1
      if (depth > 1 && !forward_only[depth]) forward_only[depth - 1] = 0
      depth--
    }
    END {
      any = 0
      for (n in seen) { print n; any = 1 }
      if (!any) print "(global)"
    }' "$1"
}

failures=0
while IFS= read -r folder; do
  declare -A names=()
  where=()
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [[ -f "$file" ]] || continue
    while IFS= read -r name; do
      [[ -n "${names[$name]+x}" ]] || where+=("$name (${file#"$src"/})")
      names[$name]=1
    done < <(namespaces_of "$file")
  done
  if (( ${#names[@]} > 1 )); then
    echo "${folder#"$src"/} mixes namespaces: ${where[*]}"
    failures=$((failures + 1))
  fi
  unset names
done < <(find "$src" -mindepth 1 -type d | sort)

if (( failures )); then echo "$failures folders hold more than one namespace"; exit 1; fi
echo "every folder is one namespace"
