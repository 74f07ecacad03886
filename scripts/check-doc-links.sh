#!/usr/bin/env bash
# Checks the links of generated HTML documentation: usage: check-doc-links.sh DIR...
#
# rustdoc leaves a link it could not resolve as written (`href="core::fmt::Display"`),
# and for documentation inlined from a proc-macro crate it does so without a
# warning, so `-D warnings` alone does not catch it. Every href in the HTML files
# under each DIR must be a fragment, a relative path to a file that exists, or an
# https URL; links into the Rust documentation (doc.rust-lang.org) must name a
# page of the locally installed rust-docs, when they are installed. Prints each
# broken link with its page and fails if there is one.
set -euo pipefail

rust_docs="$(rustc --print sysroot)/share/doc/rust/html"
[ -d "$rust_docs" ] || rust_docs=

broken=0
report() {
  printf 'broken link in %s: %s\n' "$1" "$2" >&2
  broken=1
}

for dir in "$@"; do
  [ -d "$dir" ] || { echo "check-doc-links: no directory $dir" >&2; exit 2; }
  while IFS= read -r page; do
    while IFS= read -r href; do
      case $href in
        '#'* | *'${'*) ;; # a fragment, or a template inside rustdoc's script
        https://doc.rust-lang.org/*)
          [ -n "$rust_docs" ] || continue
          path=${href#https://doc.rust-lang.org/}
          path=${path%%#*}
          # An optional channel or version segment: /stable/, /nightly/, /1.95.0/.
          case ${path%%/*} in stable | beta | nightly | [0-9]*.*) path=${path#*/} ;; esac
          [ -e "$rust_docs/$path" ] || report "$page" "$href"
          ;;
        https://*) ;;
        *:*) report "$page" "$href" ;; # another scheme, or an unresolved path
        *)
          target=${href%%[#?]*}
          [ -z "$target" ] || [ -e "$(dirname "$page")/$target" ] || report "$page" "$href"
          ;;
      esac
    done < <(grep -o 'href="[^"]*"' "$page" | sed 's/^href="//; s/"$//')
  done < <(find "$dir" -name '*.html' | sort)
done
exit "$broken"
