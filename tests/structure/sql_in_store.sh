#!/usr/bin/env bash
# Every SQL statement of the program is written in src/store/: no string literal outside it opens
# a statement, and no file outside it calls SQLite. Usage: sql_in_store.sh SOURCE_DIR
set -euo pipefail
src="${1:?source folder}/src"

statement='"[[:space:]]*(SELECT[[:space:]].*[[:space:]]FROM|INSERT[[:space:]]+(OR[[:space:]]+[A-Z]+[[:space:]]+)?INTO|UPDATE[[:space:]]+[A-Za-z_]+[[:space:]]+SET|DELETE[[:space:]]+FROM|CREATE[[:space:]]+(TABLE|(UNIQUE[[:space:]]+)?INDEX|TRIGGER|VIEW)|DROP[[:space:]]+(TABLE|INDEX)|ALTER[[:space:]]+TABLE|PRAGMA[[:space:]]|BEGIN([[:space:]]+(IMMEDIATE|EXCLUSIVE|DEFERRED))?[[:space:]]*;?"|COMMIT|ROLLBACK|SAVEPOINT[[:space:]])'
found=$(grep -rnE --include='*.h' --include='*.cpp' -e "$statement" -e 'sqlite3' "$src" | grep -v "^$src/store/" || true)
if [[ -n "$found" ]]; then
  echo "SQL outside src/store/:"
  echo "${found//"$src/"/}"
  exit 1
fi
echo "all SQL is in the store"
