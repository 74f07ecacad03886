//! The byte format between this crate and the engine, described in
//! `engine/src/lib/wire.h`: input records flattened from the item's tokens, and
//! output records rebuilt into tokens.
//!
//! Both directions run in every user's build, usually unoptimised: plain loops
//! and pushes into buffers sized up front, and as few calls into the compiler
//! as the `proc_macro` API allows.

use std::fmt::Write;
use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// What an input record stands for: a token the answer may name to have it
/// back unchanged, or a group, of which only the span is needed.
pub enum Input {
    Token(TokenTree),
    Group(Span),
}

impl Input {
    fn span(&self) -> Span {
        match self {
            Input::Token(tree) => tree.span(),
            Input::Group(span) => *span,
        }
    }
}

/// Flattens `input` pre-order into input records, and what the records stand
/// for, in order (span index i + 1 is `inputs[i]`).
///
/// Iterative: an item may nest groups far deeper than the stack allows.
pub fn encode(input: TokenStream) -> (Vec<u8>, Vec<Input>) {
    let mut out = Records(Vec::with_capacity(4096));
    let mut inputs = Vec::with_capacity(512);
    let mut stack = vec![input.into_iter()];
    while let Some(level) = stack.last_mut() {
        let Some(tree) = level.next() else {
            stack.pop();
            if !stack.is_empty() {
                out.0.push(b'C');
            }
            continue;
        };
        match tree {
            TokenTree::Group(group) => {
                let delim = match group.delimiter() {
                    Delimiter::Parenthesis => b'(',
                    Delimiter::Brace => b'{',
                    Delimiter::Bracket => b'[',
                    Delimiter::None => 0,
                };
                out.0.extend_from_slice(&[b'O', delim]);
                inputs.push(Input::Group(group.span()));
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                out.text(b'I', &ident);
                inputs.push(Input::Token(ident.into()));
            }
            TokenTree::Punct(punct) => {
                // Punctuation characters are ASCII.
                let joint = punct.spacing() == Spacing::Joint;
                out.0
                    .extend_from_slice(&[b'P', punct.as_char() as u8, u8::from(joint)]);
                inputs.push(Input::Token(punct.into()));
            }
            TokenTree::Literal(literal) => {
                out.text(b'L', &literal);
                inputs.push(Input::Token(literal.into()));
            }
        }
    }
    (out.0, inputs)
}

/// Input records under construction.
struct Records(Vec<u8>);

impl Records {
    /// A record of `tag`, a length and the text of `token` as the compiler prints it.
    fn text(&mut self, tag: u8, token: &dyn std::fmt::Display) {
        self.0.extend_from_slice(&[tag, 0, 0, 0, 0]);
        let start = self.0.len();
        write!(self, "{token}").expect("writing to a Vec cannot fail");
        let len = u32::try_from(self.0.len() - start).expect("token text fits in u32");
        self.0[start - 4..start].copy_from_slice(&len.to_le_bytes());
    }
}

impl Write for Records {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        self.0.extend_from_slice(s.as_bytes());
        Ok(())
    }
}

/// An unfinished group of the output: its contents so far.
struct Level {
    delimiter: Delimiter,
    span: Span,
    /// Runs of text parsed by the compiler, and the trees between them, made
    /// into streams.
    streams: Vec<TokenStream>,
    /// Trees since the last stream, made into one in a single call.
    trees: Vec<TokenTree>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            streams: Vec::new(),
            trees: Vec::new(),
        }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        if !self.trees.is_empty() {
            self.streams.push(self.trees.drain(..).collect());
        }
        self.streams.push(stream);
    }

    fn finish(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        if !self.trees.is_empty() {
            self.streams.push(self.trees.into_iter().collect());
        }
        self.streams.into_iter().collect()
    }
}

/// Rebuilds output records into tokens, resolving their span indices in `inputs`.
///
/// Iterative, like `encode`.
pub fn decode(bytes: &[u8], inputs: &[Input]) -> TokenStream {
    let mut reader = Reader { bytes, pos: 0 };
    let mut stack = vec![Level::new(Delimiter::None, Span::call_site())];
    while !reader.at_end() {
        let tag = reader.u8();
        let level = stack.last_mut().expect("the root level is never closed");
        match tag {
            b'I' => {
                let span = reader.span(inputs);
                let text = reader.text();
                let ident = match text.strip_prefix("r#") {
                    Some(name) => Ident::new_raw(name, span),
                    None => Ident::new(text, span),
                };
                level.trees.push(ident.into());
            }
            b'P' => {
                let span = reader.span(inputs);
                let ch = char::from(reader.u8());
                let spacing = if reader.u8() == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                level.trees.push(punct.into());
            }
            b'L' => {
                let span = reader.span(inputs);
                let text = reader.text();
                let mut literal = Literal::from_str(text).unwrap_or_else(|_| {
                    panic!("tivora: the engine produced an invalid literal `{text}`")
                });
                literal.set_span(span);
                level.trees.push(literal.into());
            }
            b'O' => {
                let span = reader.span(inputs);
                let delimiter = match reader.u8() {
                    b'(' => Delimiter::Parenthesis,
                    b'{' => Delimiter::Brace,
                    b'[' => Delimiter::Bracket,
                    0 => Delimiter::None,
                    other => reader.malformed(&format!("delimiter {other}")),
                };
                stack.push(Level::new(delimiter, span));
            }
            b'C' => {
                if stack.len() == 1 {
                    reader.malformed("unbalanced group close");
                }
                let level = stack.pop().expect("checked above");
                let (delimiter, span) = (level.delimiter, level.span);
                let mut group = Group::new(delimiter, level.finish());
                group.set_span(span);
                let parent = stack.last_mut().expect("checked above");
                parent.trees.push(group.into());
            }
            b'R' => {
                let tree = match reader.input(inputs) {
                    Input::Token(tree) => tree.clone(),
                    Input::Group(_) => reader.malformed("a group named as a token"),
                };
                level.trees.push(tree);
            }
            // A run of call-site trees as source text: its tokens stay in the
            // compiler, which hands back only their stream.
            b'T' => {
                let text = reader.text();
                let parsed = TokenStream::from_str(text).unwrap_or_else(|_| {
                    panic!("tivora: the engine produced unparsable code `{text}`")
                });
                level.push_stream(parsed);
            }
            other => reader.malformed(&format!("record tag {other}")),
        }
    }
    if stack.len() != 1 {
        reader.malformed("unclosed group");
    }
    stack.pop().expect("checked above").finish()
}

/// A cursor over output records. The engine only produces well-formed records,
/// so anything else is a bug reported by a panic.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn at_end(&self) -> bool {
        self.pos == self.bytes.len()
    }

    fn take(&mut self, n: usize) -> &'a [u8] {
        match self.bytes.get(self.pos..self.pos + n) {
            Some(taken) => {
                self.pos += n;
                taken
            }
            None => self.malformed("truncated record"),
        }
    }

    fn u8(&mut self) -> u8 {
        self.take(1)[0]
    }

    fn u32(&mut self) -> u32 {
        let bytes = self.take(4);
        u32::from_le_bytes([bytes[0], bytes[1], bytes[2], bytes[3]])
    }

    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        let bytes = self.take(len);
        // SAFETY: all text the engine writes is UTF-8: input text came from the
        // compiler as `str`, and the engine's own text is built from it and from
        // ASCII (its string values refuse anything that is not UTF-8).
        unsafe { std::str::from_utf8_unchecked(bytes) }
    }

    /// Span 0 is the call site; i + 1 is the span of input record i.
    fn span(&mut self, inputs: &[Input]) -> Span {
        let at = self.pos;
        match self.u32() {
            0 => Span::call_site(),
            _ => {
                self.pos = at;
                self.input(inputs).span()
            }
        }
    }

    /// Input record i for index i + 1.
    fn input<'b>(&mut self, inputs: &'b [Input]) -> &'b Input {
        let index = self.u32() as usize;
        match index.checked_sub(1).and_then(|i| inputs.get(i)) {
            Some(input) => input,
            None => self.malformed(&format!("span index {index}")),
        }
    }

    fn malformed(&self, what: &str) -> ! {
        panic!(
            "tivora: malformed engine output near byte {}: {what}",
            self.pos
        )
    }
}
