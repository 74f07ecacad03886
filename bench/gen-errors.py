#!/usr/bin/env python3
"""Writes a Rust crate source of N error types to stdout, in one of the
variants the rustc benchmark compares (see rustc-bench.sh):

  none       the types with `#[derive(Debug)]` only
  hand       the same plus Display and Error impls written by hand
  tivora     #[derive(Debug, tivora::Display, tivora::Error)]
  thiserror  #[derive(Debug, thiserror::Error)] with the same messages
  floor      #[derive(Debug, floor_derive::Display, floor_derive::Error)]:
             the same derive calls as tivora, each walking its input and
             emitting nothing

The types cycle through a fixed mix of shapes: structs with and without a
source, a generic struct, and enums of three to five variants with messages
and sources.

  gen-errors.py N VARIANT
"""
import sys

# A field: (name, type, is_source). Tuple fields are named _0, _1, ... so that
# the same message text reads them in tivora and in hand-written code.
# A body: ("named" | "tuple" | "unit", fields, message).
SHAPES = [
    ("struct", "", [("named", [("id", "u64", False), ("source", "std::io::Error", True)],
                     "request {id} failed")]),
    ("enum", "", [
        ("named", [("path", "String", False), ("source", "std::io::Error", True)],
         "cannot read {path}"),
        ("tuple", [("_0", "String", False), ("_1", "std::num::ParseIntError", True)],
         "bad number {_0:?}"),
        ("unit", [], "not found"),
    ]),
    ("struct", "<E>", [("named", [("context", "String", False), ("source", "E", True)],
                        "{context}: {source}")]),
    ("enum", "", [
        ("named", [("code", "u32", False), ("offset", "usize", False)],
         "invalid code {code} at {offset}"),
        ("tuple", [("_0", "std::fmt::Error", True)], "formatting failed"),
        ("named", [("line", "u32", False), ("source", "std::num::ParseIntError", True)],
         "line {line}: {source}"),
        ("unit", [], "interrupted"),
    ]),
    ("struct", "", [("tuple", [("_0", "u16", False), ("_1", "String", False)],
                     "status {_0}: {_1}")]),
    ("enum", "", [
        ("unit", [], "timed out"),
        ("named", [("host", "String", False), ("port", "u16", False)],
         "cannot connect to {host}:{port}"),
        ("tuple", [("_0", "std::io::Error", True)], "i/o error"),
        ("named", [("name", "String", False), ("source", "std::str::Utf8Error", True)],
         "bad name {name:?}"),
        ("unit", [], "closed"),
    ]),
]

VARIANT_NAMES = ["Io", "Parse", "Missing", "Denied", "Closed"]


def thiserror_message(message):
    # thiserror reads tuple fields as {0}, {1}.
    for i in range(4):
        message = message.replace("{_%d" % i, "{%d" % i)
    return message


def field_attr(variant, field):
    name, _, is_source = field
    if not is_source or name == "source":
        return ""
    if variant == "tivora":
        return "#[error(source)] "
    if variant == "thiserror":
        return "#[source] "
    if variant == "floor":
        return "#[error(source)] "
    # A tuple field that is the only field is the source by default in both
    # derives; hand-written code needs no attribute.
    return ""


def needs_attr(body, field):
    kind, fields, _ = body
    return kind == "tuple" and len(fields) > 1 and field[2]


def fields_text(variant, body):
    kind, fields, _ = body
    if kind == "unit":
        return ""
    parts = []
    for field in fields:
        name, ty, is_source = field
        attr = ""
        if is_source and (needs_attr(body, field) or
                          (variant == "thiserror" and kind == "tuple")):
            attr = field_attr(variant, field)
        if kind == "named":
            parts.append("%s%s: %s" % (attr, name, ty))
        else:
            parts.append("%s%s" % (attr, ty))
    if kind == "named":
        return " { " + ", ".join(parts) + " }"
    return "(" + ", ".join(parts) + ")"


def message_attr(variant, message):
    if variant in ("tivora", "floor"):
        return '#[display("%s")]' % message
    if variant == "thiserror":
        return '#[error("%s")]' % thiserror_message(message)
    return ""


def pattern(path, body):
    kind, fields, _ = body
    if kind == "unit":
        return path
    names = ", ".join(f[0] for f in fields)
    return "%s { %s }" % (path, names) if kind == "named" else "%s(%s)" % (path, names)


def source_of(body):
    for field in body[1]:
        if field[2]:
            return field[0]
    return None


def derive_line(variant):
    return {
        "none": "#[derive(Debug)]",
        "hand": "#[derive(Debug)]",
        "tivora": "#[derive(Debug, tivora::Display, tivora::Error)]",
        "thiserror": "#[derive(Debug, thiserror::Error)]",
        "floor": "#[derive(Debug, floor_derive::Display, floor_derive::Error)]",
    }[variant]


def hand_impls(name, generics, kind, bodies):
    bound = "<E: std::error::Error + 'static>" if generics else ""
    ty = name + generics
    if kind == "struct":
        arms = [(pattern("Self", b), b) for b in bodies]
    else:
        arms = [(pattern("Self::" + VARIANT_NAMES[i], b), b) for i, b in enumerate(bodies)]
    out = ["impl%s std::fmt::Display for %s {" % (bound, ty),
           "    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {",
           "        match self {"]
    for pat, body in arms:
        out.append('            %s => write!(f, "%s"),' % (pat, body[2]))
    out += ["        }", "    }", "}",
            "impl%s std::error::Error for %s {" % (bound, ty),
            "    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {",
            "        match self {"]
    for pat, body in arms:
        source = source_of(body)
        out.append("            %s => %s," % (pat, "Some(%s)" % source if source else "None"))
    out += ["        }", "    }", "}"]
    return out


def item(i, variant):
    kind, generics, bodies = SHAPES[i % len(SHAPES)]
    name = "Error%d" % i
    out = [derive_line(variant)]
    if kind == "struct":
        body = bodies[0]
        if message_attr(variant, body[2]):
            out.append(message_attr(variant, body[2]))
        end = ";" if body[0] != "named" else ""
        out.append("pub struct %s%s%s%s" % (name, generics, fields_text(variant, body), end))
    else:
        out.append("pub enum %s%s {" % (name, generics))
        for j, body in enumerate(bodies):
            attr = message_attr(variant, body[2])
            if attr:
                out.append("    " + attr)
            out.append("    %s%s," % (VARIANT_NAMES[j], fields_text(variant, body)))
        out.append("}")
    if variant == "hand":
        out += hand_impls(name, generics, kind, bodies)
    return out


def main():
    n, variant = int(sys.argv[1]), sys.argv[2]
    if variant not in ("none", "hand", "tivora", "thiserror", "floor"):
        sys.exit("gen-errors.py: unknown variant " + variant)
    lines = ["#![allow(unused_variables, dead_code)]"]
    for i in range(n):
        lines += item(i, variant)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
