#!/usr/bin/env bash
# Writes a Rust source of N items deriving the given derives (default AsRef) to
# stdout, cycling through a few item shapes per derive family.
#
#   bench/gen-items.sh [--plain] N [DERIVE...]
#
# With --plain the same items are written without derives and helper attributes,
# as a baseline for build times.
set -euo pipefail

plain=0
if [ "${1:-}" = --plain ]; then
  plain=1
  shift
fi
n=${1:?usage: gen-items.sh [--plain] N [DERIVE...]}
shift
derives=("$@")
[ ${#derives[@]} -gt 0 ] || derives=(AsRef)

# The helper attribute of each derive; every derive listed needs its shapes below.
helper() {
  case $1 in
    AsRef) echo as_ref ;;
    AsMut) echo as_mut ;;
    *)
      echo "gen-items.sh: no item shapes for derive $1 yet" >&2
      exit 2
      ;;
  esac
}
helpers=()
for d in "${derives[@]}"; do helpers+=("$(helper "$d")"); done

# `#[h(ARGS)]` for every helper attribute, or nothing in plain mode.
attrs() {
  [ $plain = 1 ] && return
  local h
  for h in "${helpers[@]}"; do printf '#[%s%s]' "$h" "$1"; done
}

list=$(printf '%s, ' "${derives[@]}")
list=${list%, }
derive_line=""
if [ $plain = 0 ]; then
  derive_line="#[derive($list)]"
  echo "use tivora::{$list};"
fi
echo

for ((i = 0; i < n; i++)); do
  if [ -n "$derive_line" ]; then echo "$derive_line"; fi
  case $((i % 4)) in
    0) echo "pub struct Item$i(pub String);" ;;
    1)
      echo "pub struct Item$i {"
      echo "    pub name: String,"
      echo "    pub id: u64,"
      echo "    pub tags: Vec<u32>,"
      echo "}"
      ;;
    2)
      a=$(attrs "([u8], Vec<u8>)")
      if [ -n "$a" ]; then echo "$a"; fi
      echo "pub struct Item$i(pub Vec<u8>);"
      ;;
    3)
      echo "pub struct Item$i<T: Clone> where T: Default {"
      a=$(attrs "(forward)")
      if [ -n "$a" ]; then echo "    $a"; fi
      echo "    pub value: T,"
      echo "    pub extra: u8,"
      echo "}"
      ;;
  esac
done
