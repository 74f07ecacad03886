#!/usr/bin/env bash
# Writes a Rust source of N items deriving the given derives (default AsRef) to
# stdout, cycling through a few realistic item shapes of their derive family.
#
#   bench/gen-items.sh [--plain] N [DERIVE...]
#
# The derives given must belong to one family:
#   AsRef AsMut | Display LowerHex UpperHex Octal Binary | From | Deref DerefMut | Error
#
# Some derives need others to compile: `Error` items also derive `Debug` and
# `Display` (with their `display` attributes), `DerefMut` items derive `Deref`
# unless it is given too. These support derives stay in --plain mode, which
# drops only the derives given and their helper attributes, so that the
# difference of build times is what the given derives cost.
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

die() {
  echo "gen-items.sh: $*" >&2
  exit 2
}

# The family and helper attribute of each derive.
family_of() {
  case $1 in
    AsRef | AsMut) echo as ;;
    Display | LowerHex | UpperHex | Octal | Binary) echo fmt ;;
    From) echo from ;;
    Deref | DerefMut) echo deref ;;
    Error) echo error ;;
    *) die "no item shapes for derive $1" ;;
  esac
}
helper_of() {
  case $1 in
    AsRef) echo as_ref ;;
    AsMut) echo as_mut ;;
    Display) echo display ;;
    LowerHex) echo lower_hex ;;
    UpperHex) echo upper_hex ;;
    Octal) echo octal ;;
    Binary) echo binary ;;
    From) echo from ;;
    Deref) echo deref ;;
    DerefMut) echo deref_mut ;;
    Error) echo error ;;
  esac
}

family=""
helpers=()
has_deref=0
for d in "${derives[@]}"; do
  f=$(family_of "$d")
  [ -z "$family" ] || [ "$family" = "$f" ] || die "derives of different families: ${derives[*]}"
  family=$f
  helpers+=("$(helper_of "$d")")
  [ "$d" != Deref ] || has_deref=1
done

# Derives that the items need besides the given ones: std derives, tivora
# derives, and the helper attributes of these that `attrs` writes as well.
std_support=()
tivora_support=()
support_helpers=()
case $family in
  error)
    std_support=(Debug)
    tivora_support=(Display)
    ;;
  deref)
    if [ $has_deref = 0 ]; then
      tivora_support=(Deref)
      support_helpers=(deref)
    fi
    ;;
esac

# `#[h ARGS]` for every helper attribute of the support derives and, unless in
# plain mode, of the given derives. ARGS is written as is: `(forward)`, or
# empty for a bare `#[h]`.
attrs() {
  local h
  for h in "${support_helpers[@]}"; do printf '#[%s%s]' "$h" "$1"; done
  [ $plain = 1 ] && return
  for h in "${helpers[@]}"; do printf '#[%s%s]' "$h" "$1"; done
}

# Prints `INDENT ATTRS` as a line when there are attributes to print.
attr_line() {
  local a
  a=$(attrs "$2")
  if [ -n "$a" ]; then echo "$1$a"; fi
}

# The format attributes of the formatting derives given: TEXT is used for
# `Display`, NUMERIC for the numeric traits with every `%s` replaced by the
# trait's format spec (`:x`, `:o`, ...). Printed on one line after INDENT.
fmt_line() {
  [ $plain = 1 ] && return
  local indent=$1 text=$2 numeric=$3 d spec line=""
  for d in "${derives[@]}"; do
    case $d in
      Display) line+=" #[display($text)]" ;;
      *)
        case $d in
          LowerHex) spec=:x ;;
          UpperHex) spec=:X ;;
          Octal) spec=:o ;;
          Binary) spec=:b ;;
        esac
        line+=" #[$(helper_of "$d")(${numeric//%s/$spec})]"
        ;;
    esac
  done
  echo "$indent${line# }"
}

list=$(printf '%s, ' "${derives[@]}")
list=${list%, }
used=("${tivora_support[@]}")
[ $plain = 1 ] || used+=("${derives[@]}")
derive_line=""
if [ ${#used[@]} -gt 0 ] || [ ${#std_support[@]} -gt 0 ]; then
  all=$(printf '%s, ' "${std_support[@]}" "${used[@]}")
  derive_line="#[derive(${all%, })]"
fi
if [ ${#used[@]} -gt 0 ]; then
  imports=$(printf '%s, ' "${used[@]}")
  echo "use tivora::{${imports%, }};"
fi
echo

as_item() {
  local i=$1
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
      attr_line "" "([u8], Vec<u8>)"
      echo "pub struct Item$i(pub Vec<u8>);"
      ;;
    3)
      echo "pub struct Item$i<T: Clone> where T: Default {"
      attr_line "    " "(forward)"
      echo "    pub value: T,"
      echo "    pub extra: u8,"
      echo "}"
      ;;
  esac
}

fmt_item() {
  local i=$1
  case $((i % 4)) in
    0)
      # Fields used by name, with options, and an explicit argument.
      fmt_line "" '"{} (#{id:04}, {count} items)", name.trim()' '"{id%s}-{count%s}"'
      echo "pub struct Item$i {"
      echo "    pub name: String,"
      echo "    pub id: u64,"
      echo "    pub count: u32,"
      echo "}"
      ;;
    1)
      echo "pub enum Item$i {"
      fmt_line "    " '"empty"' '"0"'
      echo "    Empty,"
      fmt_line "    " '"code {_0}"' '"{_0%s}"'
      echo "    Code(u32),"
      fmt_line "    " '"{kind} at {line}:{col}"' '"{line%s}:{col%s}"'
      echo "    At { kind: String, line: u32, col: u32 },"
      echo "}"
      ;;
    2)
      # No attribute: delegates to the single field.
      echo "pub struct Item$i(pub u64);"
      ;;
    3)
      fmt_line "" '"{value} x{scale}"' '"{value%s}*{scale%s}"'
      echo "pub struct Item$i<T> {"
      echo "    pub value: T,"
      echo "    pub scale: u8,"
      echo "}"
      ;;
  esac
}

from_item() {
  local i=$1
  case $((i % 5)) in
    0) echo "pub struct Item$i(pub String);" ;;
    1)
      echo "pub struct Item$i {"
      echo "    pub x: i32,"
      echo "    pub y: i32,"
      echo "    pub label: String,"
      echo "}"
      ;;
    2)
      echo "pub enum Item$i {"
      echo "    Text(String),"
      echo "    Number(i64),"
      echo "    Pair(u8, u8),"
      attr_line "    " "(skip)"
      echo "    Unknown(Vec<u8>),"
      echo "    Empty,"
      echo "}"
      ;;
    3)
      attr_line "" "(u8, u16, u32)"
      echo "pub struct Item$i(pub u64);"
      ;;
    4)
      attr_line "" "(forward)"
      echo "pub struct Item$i(pub String);"
      ;;
  esac
}

deref_item() {
  local i=$1
  case $((i % 4)) in
    0) echo "pub struct Item$i(pub Vec<u8>);" ;;
    1)
      attr_line "" "(forward)"
      echo "pub struct Item$i(pub Box<str>);"
      ;;
    2)
      echo "pub struct Item$i {"
      attr_line "    " ""
      echo "    pub items: Vec<String>,"
      echo "    pub len_hint: usize,"
      echo "}"
      ;;
    3)
      echo "pub struct Item$i<T: Clone> where T: Default {"
      echo "    pub value: T,"
      echo "}"
      ;;
  esac
}

error_item() {
  local i=$1
  case $((i % 4)) in
    0)
      echo "pub enum Item$i {"
      echo '    #[display("cannot read {path}")]'
      echo "    Io { path: String, source: std::io::Error },"
      echo '    #[display("bad number {_0:?}")]'
      a=$(attrs "(source)")
      echo "    Parse(String, ${a:+$a }std::num::ParseIntError),"
      echo '    #[display("not found")]'
      echo "    NotFound,"
      echo "}"
      ;;
    1)
      echo '#[display("request {id} failed")]'
      echo "pub struct Item$i {"
      echo "    pub id: u64,"
      echo "    pub source: std::io::Error,"
      echo "}"
      ;;
    2)
      echo '#[display("{context}: {source}")]'
      echo "pub struct Item$i<E> {"
      echo "    pub context: String,"
      echo "    pub source: E,"
      echo "}"
      ;;
    3)
      echo '#[display("invalid code {code} at {offset}")]'
      echo "pub struct Item$i {"
      echo "    pub code: u32,"
      echo "    pub offset: usize,"
      echo "}"
      ;;
  esac
}

for ((i = 0; i < n; i++)); do
  if [ -n "$derive_line" ]; then echo "$derive_line"; fi
  "${family}_item" "$i"
done
