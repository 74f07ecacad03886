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
/// back unchanged, or a group, of which only the span is needed. None of them
/// holds a handle into the compiler, so dropping the table costs no call and
/// no drop glue per entry.
pub enum Input {
    Ident(Ident),
    Punct(Punct),
    Literal(Literal),
    Group(Span),
}

impl Input {
    fn span(&self) -> Span {
        match self {
            Input::Ident(ident) => ident.span(),
            Input::Punct(punct) => punct.span(),
            Input::Literal(literal) => literal.span(),
            Input::Group(span) => *span,
        }
    }
}

/// Flattens `input` pre-order into input records, and what the records stand
/// for, in order (span index i + 1 is `inputs[i]`).
///
/// Iterative: an item may nest groups far deeper than the stack allows.
pub fn encode(input: TokenStream) -> (Records, Vec<Input>) {
    let mut out = Records {
        buf: vec![0; 1024].into_boxed_slice(),
        len: 0,
    };
    let mut inputs = Vec::with_capacity(512);
    let mut stack = Vec::with_capacity(16);
    stack.push(input.into_iter());
    while let Some(level) = stack.last_mut() {
        // Room for any record but the text of a token, which `write_str` makes.
        out.reserve(5);
        let at = out.len;
        let Some(tree) = level.next() else {
            stack.pop();
            if !stack.is_empty() {
                out.buf[at] = b'C';
                out.len = at + 1;
            }
            continue;
        };
        match tree {
            TokenTree::Group(group) => {
                out.buf[at] = b'O';
                out.buf[at + 1] = match group.delimiter() {
                    Delimiter::Parenthesis => b'(',
                    Delimiter::Brace => b'{',
                    Delimiter::Bracket => b'[',
                    Delimiter::None => 0,
                };
                out.len = at + 2;
                inputs.push(Input::Group(group.span()));
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                out.text(b'I', &ident);
                inputs.push(Input::Ident(ident));
            }
            TokenTree::Punct(punct) => {
                // Punctuation characters are ASCII.
                out.buf[at] = b'P';
                out.buf[at + 1] = punct.as_char() as u8;
                out.buf[at + 2] = u8::from(punct.spacing() == Spacing::Joint);
                out.len = at + 3;
                inputs.push(Input::Punct(punct));
            }
            TokenTree::Literal(literal) => {
                out.text(b'L', &literal);
                inputs.push(Input::Literal(literal));
            }
        }
    }
    (out, inputs)
}

/// Input records: `buf[..len]`, with `buf` kept longer than that so that a
/// record is written by plain indexing (a boxed slice indexes without a call,
/// which matters unoptimised).
pub struct Records {
    buf: Box<[u8]>,
    len: usize,
}

impl Records {
    pub fn bytes(&self) -> &[u8] {
        &self.buf[..self.len]
    }

    /// Makes room for `n` more bytes.
    fn reserve(&mut self, n: usize) {
        if self.buf.len() - self.len < n {
            let mut bigger = vec![0; 2 * self.buf.len() + n].into_boxed_slice();
            bigger[..self.len].copy_from_slice(&self.buf[..self.len]);
            self.buf = bigger;
        }
    }

    /// A record of `tag`, a length and the text of `token` as the compiler prints
    /// it, with room for the first five bytes made.
    fn text(&mut self, tag: u8, token: &dyn std::fmt::Display) {
        let at = self.len;
        self.buf[at] = tag;
        self.len = at + 5;
        write!(self, "{token}").expect("writing to the buffer cannot fail");
        let len = u32::try_from(self.len - at - 5).expect("token text fits in u32");
        self.buf[at + 1] = len as u8;
        self.buf[at + 2] = (len >> 8) as u8;
        self.buf[at + 3] = (len >> 16) as u8;
        self.buf[at + 4] = (len >> 24) as u8;
    }
}

impl Write for Records {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        self.reserve(s.len());
        let at = self.len;
        self.len = at + s.len();
        self.buf[at..self.len].copy_from_slice(s.as_bytes());
        Ok(())
    }
}

/// An unfinished group of the output: its contents so far.
struct Level {
    delimiter: Delimiter,
    span: Span,
    /// The contents up to the last run of text parsed by the compiler, if any.
    stream: Option<TokenStream>,
    /// Trees since then, added to `stream` in a single call.
    trees: Vec<TokenTree>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            stream: None,
            trees: Vec::with_capacity(16),
        }
    }

    /// Adds the trees so far to `stream`: one call into the compiler, which
    /// extends the stream in place.
    fn flush(&mut self) -> Option<TokenStream> {
        let trees = std::mem::take(&mut self.trees);
        match self.stream.take() {
            Some(mut stream) => {
                if !trees.is_empty() {
                    stream.extend(trees);
                }
                Some(stream)
            }
            None if trees.is_empty() => None,
            None => Some(TokenStream::from_iter(trees)),
        }
    }

    fn push_stream(&mut self, parsed: TokenStream) {
        self.stream = match self.flush() {
            Some(mut stream) => {
                stream.extend([parsed]);
                Some(stream)
            }
            None => Some(parsed),
        };
    }

    fn finish(mut self) -> TokenStream {
        self.flush().unwrap_or_default()
    }
}

/// Rebuilds output records into tokens, resolving their span indices in `inputs`.
///
/// Iterative, like `encode`. It runs unoptimised in users' builds, so it reads
/// the records by plain indexing in one loop, with few calls per record.
pub fn decode(bytes: &[u8], inputs: &[Input]) -> TokenStream {
    let call_site = Span::call_site();
    let mut stack = Vec::with_capacity(8);
    let mut level = Level::new(Delimiter::None, call_site);
    let len = bytes.len();
    let mut pos = 0;
    while pos < len {
        let tag = bytes[pos];
        if tag == b'C' {
            let Some(parent) = stack.pop() else {
                malformed(pos, "unbalanced group close");
            };
            let done = std::mem::replace(&mut level, parent);
            let (delimiter, span) = (done.delimiter, done.span);
            let mut group = Group::new(delimiter, done.finish());
            group.set_span(span);
            level.trees.push(TokenTree::Group(group));
            pos += 1;
            continue;
        }
        // Every other record has a u32 after its tag: a span index or a length.
        if len - pos < 5 {
            malformed(pos, "truncated record");
        }
        let word = u32_at(bytes, pos + 1) as usize;
        match tag {
            b'I' | b'L' => {
                let span = span_of(word, inputs, call_site, pos);
                let (text, next) = text_at(bytes, pos + 5);
                pos = next;
                if tag == b'L' {
                    let mut literal = Literal::from_str(text).unwrap_or_else(|_| {
                        panic!("tivora: the engine produced an invalid literal `{text}`")
                    });
                    literal.set_span(span);
                    level.trees.push(TokenTree::Literal(literal));
                } else {
                    let ident = match text.strip_prefix("r#") {
                        Some(name) => Ident::new_raw(name, span),
                        None => Ident::new(text, span),
                    };
                    level.trees.push(TokenTree::Ident(ident));
                }
            }
            b'P' => {
                if len - pos < 7 {
                    malformed(pos, "truncated record");
                }
                let span = span_of(word, inputs, call_site, pos);
                let spacing = if bytes[pos + 6] == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(char::from(bytes[pos + 5]), spacing);
                punct.set_span(span);
                level.trees.push(TokenTree::Punct(punct));
                pos += 7;
            }
            b'O' => {
                if len - pos < 6 {
                    malformed(pos, "truncated record");
                }
                let span = span_of(word, inputs, call_site, pos);
                let delimiter = match bytes[pos + 5] {
                    b'(' => Delimiter::Parenthesis,
                    b'{' => Delimiter::Brace,
                    b'[' => Delimiter::Bracket,
                    0 => Delimiter::None,
                    other => malformed(pos, &format!("delimiter {other}")),
                };
                stack.push(std::mem::replace(&mut level, Level::new(delimiter, span)));
                pos += 6;
            }
            b'R' => {
                match inputs.get(word.wrapping_sub(1)) {
                    Some(Input::Ident(ident)) => level.trees.push(TokenTree::Ident(ident.clone())),
                    Some(Input::Punct(punct)) => level.trees.push(TokenTree::Punct(punct.clone())),
                    Some(Input::Literal(literal)) => {
                        level.trees.push(TokenTree::Literal(literal.clone()))
                    }
                    _ => malformed(pos, &format!("token index {word}")),
                }
                pos += 5;
            }
            // A run of call-site trees as source text: its tokens stay in the
            // compiler, which hands back only their stream.
            b'T' => {
                let (text, next) = text_at(bytes, pos + 1);
                pos = next;
                let parsed = TokenStream::from_str(text).unwrap_or_else(|_| {
                    panic!("tivora: the engine produced unparsable code `{text}`")
                });
                level.push_stream(parsed);
            }
            other => malformed(pos, &format!("record tag {other}")),
        }
    }
    if !stack.is_empty() {
        malformed(pos, "unclosed group");
    }
    level.finish()
}

/// The little-endian u32 at `at`, which the caller has checked is in bounds.
fn u32_at(bytes: &[u8], at: usize) -> u32 {
    u32::from_le_bytes([bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]])
}

/// The text after the length at `at` (at most `bytes.len()`), and the position
/// past it.
fn text_at(bytes: &[u8], at: usize) -> (&str, usize) {
    if bytes.len() - at < 4 {
        malformed(at, "truncated record");
    }
    let start = at + 4;
    let end = start + u32_at(bytes, at) as usize;
    if end > bytes.len() {
        malformed(at, "truncated record");
    }
    // The engine copies only whole characters of the compiler's text and adds
    // ASCII, so this never fails; a text cut inside a character would be a bug
    // of the engine, reported like any other malformed record.
    match std::str::from_utf8(&bytes[start..end]) {
        Ok(text) => (text, end),
        Err(error) => malformed(start + error.valid_up_to(), "text that is not UTF-8"),
    }
}

/// Span 0 is the call site; i + 1 is the span of input record i.
fn span_of(index: usize, inputs: &[Input], call_site: Span, at: usize) -> Span {
    if index == 0 {
        return call_site;
    }
    match inputs.get(index - 1) {
        Some(input) => input.span(),
        None => malformed(at, &format!("span index {index}")),
    }
}

/// The engine only produces well-formed records, so anything else is a bug
/// reported by a panic.
fn malformed(at: usize, what: &str) -> ! {
    panic!("tivora: malformed engine output near byte {at}: {what}")
}

#[cfg(test)]
mod tests {
    use super::text_at;

    /// The panic message of `f`, or `None` when it returns.
    fn panic_of(f: impl FnOnce() + std::panic::UnwindSafe) -> Option<String> {
        let payload = std::panic::catch_unwind(f).err()?;
        payload
            .downcast_ref::<String>()
            .cloned()
            .or_else(|| payload.downcast_ref::<&str>().map(|s| s.to_string()))
    }

    /// A text record's length and bytes, after `before` bytes of earlier records.
    fn record(before: usize, text: &[u8]) -> Vec<u8> {
        let mut bytes = vec![b'C'; before];
        bytes.extend_from_slice(&(text.len() as u32).to_le_bytes());
        bytes.extend_from_slice(text);
        bytes
    }

    #[test]
    fn text_of_whole_characters_comes_back() {
        for text in ["", "impl", "\"é\"", "'\u{10348}'", "ünïcödé_ident"] {
            let bytes = record(3, text.as_bytes());
            assert_eq!(text_at(&bytes, 3), (text, bytes.len()), "{text:?}");
        }
    }

    /// Text cut inside a character (a bug of the engine) is a malformed record:
    /// a panic that says where, never a `str` that is not UTF-8.
    #[test]
    fn text_cut_inside_a_character_panics() {
        // (the record's text, the offset in it of the first byte that is not
        // part of a whole character)
        let cases: &[(&[u8], usize)] = &[
            (b"\"\xc3", 1),           // `é` without its second byte
            (b"a\xe2\x82", 1),        // `€` without its last byte
            (b"\xf0\x90\x8d", 0),     // `𐍈` without its last byte
            (b"\xa9xyz", 0),          // starts after the first byte of `é`
            (b"ok \x82\xac rest", 3), // the middle of `€` copied alone
        ];
        for &(text, bad) in cases {
            let bytes = record(2, text);
            let message = panic_of(|| {
                text_at(&bytes, 2);
            });
            let near = 2 + 4 + bad;
            assert_eq!(
                message.as_deref(),
                Some(
                    format!(
                        "tivora: malformed engine output near byte {near}: text that is not UTF-8"
                    )
                    .as_str()
                ),
                "{text:?}"
            );
        }
    }
}
