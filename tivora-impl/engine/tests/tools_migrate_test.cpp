// The thiserror migration: source in, source out, and what it leaves as it was.
// Every case is also migrated a second time, which must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "migrate.h"

namespace tv::migrate {
namespace {

// One row of the tables below. The text fields only point at characters they don't own, so a row
// has to be built from string literals; a view of a temporary string would dangle by the time
// `check` reads it. The tables fill the fields by position, so a field added in the middle shifts
// the meaning of the values after it in each row.
struct Case {
  const char* name;
  std::string_view in;
  // Since empty stands for "no change", a row can't ask for an empty result.
  std::string_view out;               // empty: the input unchanged
  // Having entries here doesn't imply that the text is unchanged. Items are judged one by one: in
  // the row "one item left", `Good` is rewritten while `Bad` is reported and stays.
  std::vector<std::string_view> why;  // a part of each reason left, in order
  // Counts from 1 in the input, not in the result. It needs an entry for each one in `why`,
  // because `check` tests only the size of `why` before it indexes both. In "one item left" the
  // use line is 1, `Good` takes 2 to 4 and the derive of `Bad` is 5, so its `#[error("at {0}")]`
  // is reported at 6.
  std::vector<uint32_t> lines;        // the line of each
};

// How the derives are named depends on the use line. Where it can be replaced, the new one imports
// just the traits that are needed, so `From` appears only with a conversion and `Display` not at
// all beside a hand-written impl. Where the use line has to stay, where there is none, or where
// the module already imports from tivora, the derive spells out `tivora::Display` and the like.
const std::vector<Case>& cases() {
  // The expected texts fix the translation rules. `{0}` becomes `{_0}` and `.0` becomes `_0`, but
  // beside a positional argument the number names that argument and stays: in `"{0} {x}", .x` only
  // `.x` changes. A `#[from]` on an enum's field moves above the variant, while on a struct's
  // field it disappears; both add `From` to the derive. A single field that is no source, such as
  // `Lone(String)`, gains `#[error(not(source))]`.
  static const std::vector<Case> table = {
      {"no thiserror: untouched",
       R"(use tivora::{Display, Error};
// error("{0}") in a comment
#[derive(Debug, Display, Error)]
#[display("x {_0}")]
struct E(#[error(not(source))] u8);
)",
       "",
       {},
       {}},
      {"an enum: formats, fields, conversions, sources, comments kept",
       R"(use thiserror::Error;

/// Docs stay.
#[derive(Clone, Debug, /* kept */ Error, PartialEq)]
#[non_exhaustive]
pub enum E {
    #[error("tuple {0} and {1:?} and {{0}}")]
    Tuple(u8, String),
    #[error("sum {}", .a + .b)]
    Named { a: u8, b: u8 },
    #[error(transparent)]
    Io(#[from] std::str::Utf8Error),
    #[error("inner")]
    Inner {
        #[from]
        inner: std::num::ParseIntError,
    },
    #[error("lone")]
    Lone(String),
    #[error("marked")]
    Marked(#[source] std::fmt::Error),
    #[error("by name {source}")]
    ByName { source: std::fmt::Error },
}
)",
       R"(use tivora::{Display, Error, From};

/// Docs stay.
#[derive(Clone, Debug, /* kept */ Display, Error, From, PartialEq)]
#[non_exhaustive]
pub enum E {
    #[display("tuple {_0} and {_1:?} and {{0}}")]
    Tuple(u8, String),
    #[display("sum {}", a + b)]
    Named { a: u8, b: u8 },
    #[error(forward)]
    #[from]
    Io(std::str::Utf8Error),
    #[display("inner")]
    #[from]
    Inner {
        #[error(source)]
        inner: std::num::ParseIntError,
    },
    #[display("lone")]
    Lone(#[error(not(source))] String),
    #[display("marked")]
    Marked(#[error(source)] std::fmt::Error),
    #[display("by name {source}")]
    ByName { source: std::fmt::Error },
}
)",
       {},
       {}},
      {"arguments: field shorthands only where an expression starts",
       R"(use thiserror::Error;
#[derive(Debug, Error)]
#[error("{n} {} {}", .0[..1].len(), .0.iter().map(|x| x.0).sum::<u8>(), n = .1.map_or(0, |t| t.0))]
struct E(Vec<(u8,)>, Option<(u8,)>);
)",
       R"(use tivora::{Display, Error};
#[derive(Debug, Display, Error)]
#[display("{n} {} {}", _0[..1].len(), _0.iter().map(|x| x.0).sum::<u8>(), n = _1.map_or(0, |t| t.0))]
struct E(Vec<(u8,)>, Option<(u8,)>);
)",
       {},
       {}},
      {"numbers name arguments beside positional arguments and in named structs",
       R"(use thiserror::Error;
#[derive(Debug, Error)]
#[error("{0} {x}", .x)]
struct A { x: u8 }
#[derive(Debug, Error)]
#[error(r#"{0} "raw""#)]
struct B(u8);
)",
       R"(use tivora::{Display, Error};
#[derive(Debug, Display, Error)]
#[display("{0} {x}", x)]
struct A { x: u8 }
#[derive(Debug, Display, Error)]
#[display(r#"{_0} "raw""#)]
struct B(#[error(not(source))] u8);
)",
       {},
       {}},
      {"the derive by path, with no use line",
       R"(#[derive(Debug, ::thiserror::Error)]
#[error(transparent)]
struct W(#[from] std::io::Error);
)",
       R"(#[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
#[error(forward)]
struct W(std::io::Error);
)",
       {},
       {}},
      {"transparent over a trait object and a report type",
       R"(#[derive(Debug, thiserror::Error)]
enum E {
  #[error(transparent)]
  A(Box<dyn std::error::Error + Send + Sync>),
  #[error(transparent)]
  B(#[from] anyhow::Error),
}
)",
       R"(#[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
enum E {
  #[error(forward)]
  A(Box<dyn std::error::Error + Send + Sync>),
  #[error(forward)]
  #[from]
  B(anyhow::Error),
}
)",
       {},
       {}},
      {"a hand-written Display: only Error",
       R"(use thiserror::{Error};
#[derive(Debug, Error)]
struct Manual { source: std::io::Error, backtrace: String }
impl std::fmt::Display for Manual {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { f.write_str("m") }
}
)",
       R"(use tivora::Error;
#[derive(Debug, Error)]
struct Manual { source: std::io::Error, #[error(not(backtrace))] backtrace: String }
impl std::fmt::Display for Manual {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { f.write_str("m") }
}
)",
       {},
       {}},
      {"the crate's name beside the derive in braces",
       R"(use thiserror::{self, Error,};
#[derive(Debug, Error)]
pub(crate) enum E {
    #[error(transparent)]
    Other(#[from] std::fmt::Error),
}
)",
       R"(use tivora::{Display, Error, From};
#[derive(Debug, Display, Error, From)]
pub(crate) enum E {
    #[error(forward)]
    #[from]
    Other(std::fmt::Error),
}
)",
       {},
       {}},
      {"CRLF line breaks and tabs stay as they were",
       "use thiserror::Error;\r\n#[derive(Debug, Error)]\r\nenum E "
       "{\r\n\t#[error(\"x\")]\r\n\tX(#[from] "
       "std::fmt::Error),\r\n}\r\n",
       "use tivora::{Display, Error, From};\r\n#[derive(Debug, Display, Error, From)]\r\nenum E "
       "{\r\n\t#[display(\"x\")]\r\n\t#[from]\r\n\tX(std::fmt::Error),\r\n}\r\n",
       {},
       {}},
      {"the derive as an entry of a braced use tree",
       R"(use {std::io, thiserror::Error};
#[derive(Debug, Error)]
enum E {
    #[error(transparent)]
    Io(#[from] io::Error),
}
mod m {
    use {tivora::AsRef, ::thiserror::Error};
    #[derive(Debug, Error, AsRef)]
    #[error("m")]
    struct M(#[as_ref] String);
}
)",
       R"(use {std::io, tivora::{Display, Error, From}};
#[derive(Debug, Display, Error, From)]
enum E {
    #[error(forward)]
    #[from]
    Io(io::Error),
}
mod m {
    use {tivora::AsRef, ::thiserror::Error};
    #[derive(Debug, tivora::Display, tivora::Error, AsRef)]
    #[display("m")]
    struct M(#[as_ref] #[error(not(source))] String);
}
)",
       {},
       {}},
      {"modules: their own use lines, a glob of the parent, one that uses tivora",
       R"(use thiserror::Error as TE;
#[derive(Debug, TE)]
#[error("top")]
struct Top;
mod a {
    use super::*;
    #[derive(Debug, TE)]
    #[error("a {0}")]
    struct A(#[from] std::fmt::Error);
}
mod b {
    use ::thiserror::Error;
    use tivora::AsRef;
    #[derive(Debug, Error, AsRef)]
    #[error("b")]
    struct B(#[as_ref] String);
}
)",
       R"(use tivora::{Display, Error as TE, From};
#[derive(Debug, Display, TE)]
#[display("top")]
struct Top;
mod a {
    use super::*;
    #[derive(Debug, Display, TE, From)]
    #[display("a {_0}")]
    struct A(std::fmt::Error);
}
mod b {
    use tivora::AsRef;
    #[derive(Debug, tivora::Display, tivora::Error, AsRef)]
    #[display("b")]
    struct B(#[as_ref] #[error(not(source))] String);
}
)",
       {},
       {}},
      {"backtraces where the crate enables them",
       R"(#![feature(error_generic_member_access)]
use std::backtrace::Backtrace;
use thiserror::Error;
#[derive(Debug, Error)]
pub enum E {
    #[error("a")]
    A { source: std::io::Error, trace: Backtrace },
    #[error("b")]
    B(#[source] #[backtrace] std::io::Error),
    #[error("c")]
    C {
        #[source]
        #[backtrace]
        inner: std::io::Error,
    },
}
)",
       R"(#![feature(error_generic_member_access)]
use std::backtrace::Backtrace;
use tivora::{Display, Error};
#[derive(Debug, Display, Error)]
pub enum E {
    #[display("a")]
    A { source: std::io::Error, trace: Backtrace },
    #[display("b")]
    B(#[error(source, backtrace)] std::io::Error),
    #[display("c")]
    C {
        #[error(source, backtrace)]
        inner: std::io::Error,
    },
}
)",
       {},
       {}},
      {"one item left: the use line stays, the others name tivora by path",
       R"(use thiserror::Error;
#[derive(Debug, Error)]
#[error("ok {0}")]
struct Good(u8);
#[derive(Debug, Error)]
#[error("at {0}")]
struct Bad(Where);
type Where = std::path::PathBuf;
)",
       R"(use thiserror::Error;
#[derive(Debug, tivora::Display, tivora::Error)]
#[display("ok {_0}")]
struct Good(#[error(not(source))] u8);
#[derive(Debug, Error)]
#[error("at {0}")]
struct Bad(Where);
type Where = std::path::PathBuf;
)",
       {"alias of a path type"},
       {6}},
      {"a derive out of reach keeps the use line",
       R"(use thiserror::Error;
#[derive(Debug, Error)]
#[error("top")]
struct Top;
fn f() {
    #[derive(Debug, Error)]
    #[error("local")]
    struct Local;
}
)",
       R"(use thiserror::Error;
#[derive(Debug, tivora::Display, tivora::Error)]
#[display("top")]
struct Top;
fn f() {
    #[derive(Debug, Error)]
    #[error("local")]
    struct Local;
}
)",
       {"outside the items"},
       {6}},
  };
  return table;
}

// Inputs left whole: each item stays as thiserror reads it.
const std::vector<Case>& left_cases() {
  static const std::vector<Case> table = {
      {"an attribute on the enum",
       "#[derive(thiserror::Error)]\n#[error(\"e\")]\nenum E {}\n",
       "",
       {"on the enum itself"},
       {2}},
      {"a conversion that fills in a backtrace",
       "#![feature(error_generic_member_access)]\n#[derive(Debug, thiserror::Error)]\nenum E "
       "{\n  #[error(\"x\")]\n  X { #[from] source: std::io::Error, backtrace: "
       "std::backtrace::Backtrace },\n}\n",
       "",
       {"beside other fields"},
       {5}},
      {"a backtrace without the nightly feature",
       "#[derive(Debug, thiserror::Error)]\n#[error(\"x\")]\nstruct X { trace: "
       "std::backtrace::Backtrace }\n",
       "",
       {"nightly compiler"},
       {3}},
      {"a path alias shown with Display",
       "type Where = std::path::PathBuf;\n#[derive(Debug, thiserror::Error)]\n#[error(\"at "
       "{0}\")]\nstruct At(Where);\n",
       "",
       {"alias of a path type"},
       {3}},
      {"a path shown with two traits",
       "#[derive(Debug, thiserror::Error)]\n#[error(\"{p} {p:?}\")]\nstruct At { p: "
       "std::path::PathBuf }\n",
       "",
       {"both with `Display`"},
       {2}},
      {"a brace written as an escape",
       "#[derive(Debug, thiserror::Error)]\n#[error(\"\\x7b0}\")]\nstruct E(u8);\n",
       "",
       {"escape"},
       {2}},
      {"a format function",
       "#[derive(Debug, thiserror::Error)]\n#[error(fmt = show)]\nstruct E;\n",
       "",
       {"other than a format"},
       {2}},
      {"a transparent item with two fields",
       "#[derive(Debug, thiserror::Error)]\n#[error(transparent)]\nstruct E(std::io::Error, u8);\n",
       "",
       {"exactly one field"},
       {2}},
      {"a use line that imports more than the derive",
       "use thiserror::{Error, Other};\n#[derive(Debug, Error)]\n#[error(\"x\")]\nstruct X;\n",
       "",
       {"does not read"},
       {1}},
      {"a use tree with thiserror's derive in a form it does not read",
       "use {std::io, thiserror::Error as E};\n#[derive(Debug, E)]\n#[error(\"x\")]\nstruct X;\n",
       "",
       {"does not read"},
       {1}},
      {"a public re-export", "pub use thiserror::Error;\n", "", {"re-export"}, {1}},
      {"thiserror in a macro",
       "macro_rules! e { () => { #[derive(Debug, thiserror::Error)] #[error(\"m\")] struct M; } "
       "}\n",
       "",
       {"outside the items"},
       {1}},
      {"a union", "#[derive(thiserror::Error)]\nunion U { a: u8 }\n", "", {"union"}, {2}},
      {"a Display derive already there",
       "#[derive(Debug, thiserror::Error, other::Display)]\n#[error(\"x\")]\nstruct E;\n",
       "",
       {"derives `Display` already"},
       {1}},
      {"no thiserror: not even lexed", "const S: &str = \"open;\n", "", {}, {}},
      {"a file that does not lex",
       "use thiserror::Error;\nconst S: &str = \"open;\n",
       "",
       {"does not lex"},
       {2}},
  };
  return table;
}

// Migrates the input, then migrates the result again. It has to return void, as a failing
// ASSERT_EQ leaves through a plain return. That return ends this row only: the caller's loop goes
// on with the next one, though the rest of this row, including its second run if that has not
// started, is skipped.
void check(const Case& c) {
  // The tests call this in a loop, so without the trace a failure would show the line in this
  // function but not the row it came from.
  SCOPED_TRACE(c.name);
  Outcome first = migrate(c.in);
  std::string_view want = c.out.empty() ? c.in : c.out;
  // Compares the whole text, so a lost comment, a changed indent or a `\r\n` turned into `\n`
  // fails just as a wrong attribute does.
  EXPECT_EQ(first.text, want);
  // Has to stop on a mismatch, because the loop below indexes `first.left` by the size of `why`
  // and would read past the end of a shorter list. For a row without reasons this is the check
  // that nothing was reported.
  ASSERT_EQ(first.left.size(), c.why.size());
  for (size_t i = 0; i < c.why.size(); ++i) {
    // A part is enough, so the wording around it can change without touching the tables. The order
    // can't: part i is looked for only in reason i, and the full reason is printed when it isn't
    // found.
    EXPECT_NE(first.left[i].why.find(c.why[i]), std::string::npos) << first.left[i].why;
    EXPECT_EQ(first.left[i].line, c.lines[i]) << first.left[i].why;
  }
  // A second run changes nothing and leaves the same.
  Outcome second = migrate(first.text);
  // The first result can mix both crates, as in "one item left", where `Good` already derives from
  // tivora and `Bad` still from thiserror. The second run has to pass over the former and refuse
  // the latter again.
  EXPECT_EQ(second.text, first.text);
  ASSERT_EQ(second.left.size(), first.left.size());
  for (size_t i = 0; i < first.left.size(); ++i) {
    // Both sides come from the tool, so the reasons are compared in full rather than by a part.
    // Lines are not compared: the first run can add some, as the `#[from]` put above `Io` does,
    // and whatever follows then sits lower in the text.
    EXPECT_EQ(second.left[i].why, first.left[i].why);
  }
}

// Most of these rows change the text, and the last two also leave one derive behind with a reason.
// The first is the counterexample: it uses tivora already, and thiserror's `{0}` form occurs only
// inside a comment, so nothing may be touched.
TEST(Migrate, RewritesAndKeepsEveryOtherByte) {
  for (const Case& c : cases()) check(c);
}

// Guards against half-done work: a row passes only if the input comes back whole and the expected
// reason is given. A translation that changed the derive but gave up on the format would fail on
// the text, and one that gave up silently would fail on the number of reasons.
TEST(Migrate, LeavesWhatItCannotTranslateWhole) {
  for (const Case& c : left_cases()) check(c);
}

}  // namespace
}  // namespace tv::migrate
