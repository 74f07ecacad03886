//! Items whose tokens are hard to carry between the compiler and the engine:
//! raw identifiers, lifetimes, `macro_rules!` fragments (invisible groups) and
//! deep nesting. Each one must come back as code that compiles and behaves.
#![deny(warnings)]
// The deepest item below is built by a macro recursing more than a thousand times.
#![recursion_limit = "2048"]

use tivora::{AsMut, AsRef};

#[derive(AsRef, AsMut)]
struct Keywords {
    r#type: String,
    r#match: u8,
    #[as_ref(skip)]
    #[as_mut(skip)]
    r#try: bool,
}

#[test]
fn raw_identifiers_as_field_names() {
    let mut k = Keywords {
        r#type: "t".to_owned(),
        r#match: 1,
        r#try: true,
    };
    *AsMut::<u8>::as_mut(&mut k) += 1;
    AsMut::<String>::as_mut(&mut k).push('!');
    assert_eq!(AsRef::<String>::as_ref(&k), "t!");
    assert_eq!(*AsRef::<u8>::as_ref(&k), 2);
    assert!(k.r#try);
}

#[derive(AsRef)]
struct Borrowed<'a, 'b: 'a, T: ?Sized + 'b> {
    #[as_ref]
    name: &'a str,
    // The type mentions `'b` and `T`, so the impl is bounded by the field's own
    // conversion: `&'b T: AsRef<[u8]>` ends up in the where clause.
    #[as_ref([u8])]
    rest: &'b T,
}

#[derive(AsRef)]
#[as_ref(str, [u8])]
struct Label<'a>(&'a str);

#[test]
fn lifetimes_in_generics_and_types() {
    let rest = [1u8, 2];
    let b = Borrowed {
        name: "n",
        rest: &rest[..],
    };
    let name: &&str = b.as_ref();
    let bytes: &[u8] = b.as_ref();
    assert_eq!((*name, bytes), ("n", &[1, 2][..]));

    let label = Label("ab");
    let s: &str = label.as_ref();
    let bytes: &[u8] = label.as_ref();
    assert_eq!((s, bytes), ("ab", &b"ab"[..]));
}

// Fragments reach the derive as the compiler hands them over: `$t:ty` inside an
// invisible group, `$name:ident` as a plain identifier with the caller's span.
macro_rules! newtype {
    ($name:ident, $field:ident: $t:ty, $view:ty) => {
        #[derive(AsRef)]
        struct $name {
            #[as_ref($t, $view)]
            $field: $t,
        }
    };
}

newtype!(Title, text: String, str);
newtype!(Samples, values: Vec<i16>, [i16]);

#[test]
fn macro_rules_fragments() {
    let title = Title {
        text: "x".to_owned(),
    };
    let own: &String = title.as_ref();
    let view: &str = title.as_ref();
    assert_eq!((own.as_str(), view), ("x", "x"));

    let samples = Samples {
        values: vec![-1, 1],
    };
    let slice: &[i16] = samples.as_ref();
    assert_eq!(slice, [-1, 1]);
}

// A field type nested 60 groups deep (brackets and parentheses), written out by
// a macro so that each level is a real group of the input. `Deep` names it too.
macro_rules! nest {
    ([] $($t:tt)*) => {
        type Deep = $($t)*;
        #[derive(AsRef, AsMut)]
        struct Nested($($t)*, #[as_ref(skip)] #[as_mut(skip)] u32);
    };
    ([$_level:tt $($rest:tt)*] $($t:tt)*) => { nest!([$($rest)*] [($($t)*,); 1]); };
}
nest!([0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9] u8);

#[test]
fn deeply_nested_type() {
    let mut n = Nested(Deep::default(), 7);
    let field: *const Deep = &n.0;
    assert!(std::ptr::eq(AsRef::<Deep>::as_ref(&n), field));
    *AsMut::<Deep>::as_mut(&mut n) = [([([Default::default(); 1],); 1],); 1];
    assert_eq!((AsRef::<Deep>::as_ref(&n), n.1), (&Deep::default(), 7));
}

// More than ten thousand nested groups in an attribute that the derive passes
// over: 2^10 macro steps of ten groups each. The fields after it must still get
// their own spans and code.
macro_rules! buried {
    (@nest [] $($body:tt)*) => {
        #[derive(AsRef)]
        #[rustfmt::skip::attributes($($body)*)]
        struct Buried(#[as_ref(skip)] u8, char);
    };
    (@nest [$_step:tt $($steps:tt)*] $($body:tt)*) => {
        buried!(@nest [$($steps)*] (((((((((($($body)*)))))))))));
    };
    ([$($steps:tt)*] double $($more:tt)*) => { buried!([$($steps)* $($steps)*] $($more)*); };
    ([$($steps:tt)*]) => { buried!(@nest [$($steps)*] x); };
}
buried!([s] double double double double double double double double double double);

#[test]
fn deeply_nested_input() {
    let b = Buried(1, 'b');
    assert_eq!((AsRef::<char>::as_ref(&b), b.0), (&'b', 1));
}
