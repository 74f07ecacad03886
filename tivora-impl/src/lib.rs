//! The derive macros of [tivora](https://docs.rs/tivora).
//!
//! Depend on `tivora` rather than on this crate: the generated code names the
//! traits and helpers it needs through `tivora`, and `tivora` re-exports every
//! derive defined here.
//!
//! Each derive is a thin entry point: it flattens the item's tokens into a byte
//! buffer, hands the buffer to the expansion engine (C++, compiled by this
//! crate's build script and linked in), and rebuilds the engine's answer into
//! tokens. Everything that decides what is generated lives in the engine; this
//! file holds only what the compiler requires to be Rust.

use std::ffi::c_int;
use std::io::Write;
use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

// One row per derive, in table order: the trait name, its helper attribute and
// its entry point. Each derive's documentation is `doc/<helper>.md`.
macro_rules! derives {
    ($($name:ident($helper:ident, $entry:ident);)*) => {$(
        #[doc = include_str!(concat!("../doc/", stringify!($helper), ".md"))]
        #[proc_macro_derive($name, attributes($helper))]
        pub fn $entry(input: TokenStream) -> TokenStream {
            expand(stringify!($name), input)
        }
    )*};
}

derives! {
    AsMut(as_mut, as_mut_derive);
    AsRef(as_ref, as_ref_derive);
    Deref(deref, deref_derive);
    DerefMut(deref_mut, deref_mut_derive);
    Display(display, display_derive);
    Binary(binary, binary_derive);
    Octal(octal, octal_derive);
    LowerHex(lower_hex, lower_hex_derive);
    UpperHex(upper_hex, upper_hex_derive);
    LowerExp(lower_exp, lower_exp_derive);
    UpperExp(upper_exp, upper_exp_derive);
    Pointer(pointer, pointer_derive);
    Error(error, error_derive);
    From(from, from_derive);
}

extern "C" {
    fn tivora_expand(
        derive: *const u8,
        derive_len: usize,
        input: *const u8,
        input_len: usize,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> c_int;
    fn tivora_free(bytes: *mut u8);
}

/// Runs the engine's derive `derive` over `input`.
fn expand(derive: &str, input: TokenStream) -> TokenStream {
    let (bytes, spans) = encode(input);
    if option_env!("TIVORA_BENCH_STOP") == Some("encode") {
        return TokenStream::new();
    }
    let answer = Answer::call(derive, &bytes);
    if option_env!("TIVORA_BENCH_STOP") == Some("engine") {
        return TokenStream::new();
    }
    match answer.status {
        0 => decode(answer.bytes(), &spans),
        // An abandoned expansion: the compiler reports the panic's message as the
        // derive's failure, and nothing is emitted.
        1 => panic!("{}", String::from_utf8_lossy(answer.bytes())),
        status => panic!("tivora: the engine answered with unknown status {status}"),
    }
}

/// The engine's answer, released when dropped.
struct Answer {
    status: c_int,
    ptr: *mut u8,
    len: usize,
}

impl Answer {
    fn call(derive: &str, input: &[u8]) -> Answer {
        let mut ptr = std::ptr::null_mut();
        let mut len = 0;
        // SAFETY: both buffers are valid for the lengths passed; the engine writes
        // the two out-parameters and never unwinds.
        let status = unsafe {
            tivora_expand(
                derive.as_ptr(),
                derive.len(),
                input.as_ptr(),
                input.len(),
                &mut ptr,
                &mut len,
            )
        };
        Answer { status, ptr, len }
    }

    fn bytes(&self) -> &[u8] {
        if self.ptr.is_null() {
            return &[];
        }
        // SAFETY: the engine handed out `len` initialised bytes at `ptr`, which stay
        // valid until `tivora_free`.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        if !self.ptr.is_null() {
            // SAFETY: `ptr` came from `tivora_expand` and is released only here.
            unsafe { tivora_free(self.ptr) }
        }
    }
}

/// Flattens `input` pre-order into input records, and the spans of the records
/// in order (span index i + 1 is `spans[i]`).
///
/// Iterative: an item may nest groups far deeper than the stack allows.
fn encode(input: TokenStream) -> (Vec<u8>, Vec<Span>) {
    let mut bytes = Vec::new();
    let mut spans = Vec::new();
    let mut stack = vec![input.into_iter()];
    while let Some(level) = stack.last_mut() {
        let Some(tree) = level.next() else {
            stack.pop();
            if !stack.is_empty() {
                bytes.push(b'C');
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
                bytes.extend([b'O', delim]);
                spans.push(group.span());
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                put_text(&mut bytes, b'I', &ident);
                spans.push(ident.span());
            }
            TokenTree::Punct(punct) => {
                // Punctuation characters are ASCII.
                let joint = punct.spacing() == Spacing::Joint;
                bytes.extend([b'P', punct.as_char() as u8, u8::from(joint)]);
                spans.push(punct.span());
            }
            TokenTree::Literal(literal) => {
                put_text(&mut bytes, b'L', &literal);
                spans.push(literal.span());
            }
        }
    }
    (bytes, spans)
}

/// A record of `tag`, a length and the text of `token` as the compiler prints it.
fn put_text(bytes: &mut Vec<u8>, tag: u8, token: &dyn std::fmt::Display) {
    bytes.push(tag);
    let len_at = bytes.len();
    bytes.extend([0; 4]);
    write!(bytes, "{token}").expect("writing to a Vec cannot fail");
    let len = u32::try_from(bytes.len() - len_at - 4).expect("token text fits in u32");
    bytes[len_at..len_at + 4].copy_from_slice(&len.to_le_bytes());
}

/// An unfinished group of the output: its trees so far.
struct Level {
    delimiter: Delimiter,
    span: Span,
    stream: TokenStream,
    /// Trees not yet moved into `stream`, moved in one call.
    pending: Vec<TokenTree>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            stream: TokenStream::new(),
            pending: Vec::new(),
        }
    }

    fn finish(mut self) -> TokenStream {
        self.flush();
        self.stream
    }

    fn flush(&mut self) {
        if !self.pending.is_empty() {
            self.stream.extend(self.pending.drain(..));
        }
    }
}

/// Rebuilds output records into tokens, resolving their span indices in `spans`.
///
/// Iterative, like `encode`.
fn decode(bytes: &[u8], spans: &[Span]) -> TokenStream {
    let mut reader = Reader { bytes, pos: 0 };
    let mut stack = vec![Level::new(Delimiter::None, Span::call_site())];
    while !reader.at_end() {
        let tag = reader.u8();
        let level = stack.last_mut().expect("the root level is never closed");
        match tag {
            b'I' => {
                let span = reader.span(spans);
                let text = reader.text();
                let ident = match text.strip_prefix("r#") {
                    Some(name) => Ident::new_raw(name, span),
                    None => Ident::new(text, span),
                };
                level.pending.push(ident.into());
            }
            b'P' => {
                let span = reader.span(spans);
                let ch = char::from(reader.u8());
                let spacing = if reader.u8() == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                level.pending.push(punct.into());
            }
            b'L' => {
                let span = reader.span(spans);
                let text = reader.text();
                let mut literal = Literal::from_str(text).unwrap_or_else(|_| {
                    panic!("tivora: the engine produced an invalid literal `{text}`")
                });
                literal.set_span(span);
                level.pending.push(literal.into());
            }
            b'O' => {
                let span = reader.span(spans);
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
                parent.pending.push(group.into());
            }
            b'T' => {
                let text = reader.text();
                let parsed = TokenStream::from_str(text).unwrap_or_else(|_| {
                    panic!("tivora: the engine produced unparsable code `{text}`")
                });
                level.flush();
                level.stream.extend([parsed]);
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
        std::str::from_utf8(bytes).unwrap_or_else(|_| self.malformed("text not UTF-8"))
    }

    /// Span 0 is the call site; i + 1 is the span of input record i.
    fn span(&mut self, spans: &[Span]) -> Span {
        match self.u32() as usize {
            0 => Span::call_site(),
            index => match spans.get(index - 1) {
                Some(span) => *span,
                None => self.malformed(&format!("span index {index}")),
            },
        }
    }

    fn malformed(&self, what: &str) -> ! {
        panic!(
            "tivora: malformed engine output near byte {}: {what}",
            self.pos
        )
    }
}
