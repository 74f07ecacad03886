#![deny(warnings)]

use std::path::{Path, PathBuf};

use tivora::{AsMut, AsRef};

#[derive(AsRef, AsMut)]
struct Celsius(f64);

#[derive(AsRef, AsMut)]
struct Account {
    owner: String,
    balance: i64,
}

#[test]
fn every_field_lends_its_own_type() {
    let mut t = Celsius(21.5);
    let degrees: &mut f64 = t.as_mut();
    *degrees += 1.0;
    let degrees: &f64 = t.as_ref();
    assert_eq!(*degrees, 22.5);

    let mut a = Account {
        owner: "ann".to_owned(),
        balance: 10,
    };
    let balance: &mut i64 = a.as_mut();
    *balance -= 25;
    let owner: &mut String = a.as_mut();
    owner.push_str("ie");
    let (owner, balance): (&String, &i64) = (a.as_ref(), a.as_ref());
    assert_eq!((owner.as_str(), *balance), ("annie", -15));
}

// Without `skip`, the two `String` fields would give conflicting impls.
#[derive(AsRef, AsMut)]
struct Login {
    user: String,
    #[as_ref(skip)]
    #[as_mut(ignore)]
    password: String,
    attempts: u8,
}

#[derive(AsRef)]
struct Marked {
    #[as_ref]
    name: String,
    #[as_ref()]
    nickname: String,
    unmarked: String,
}

#[test]
fn skipped_and_unmarked_fields_lend_nothing() {
    let mut l = Login {
        user: "bob".to_owned(),
        password: "hunter2".to_owned(),
        attempts: 0,
    };
    let attempts: &mut u8 = l.as_mut();
    *attempts += 1;
    let user: &String = l.as_ref();
    assert_eq!((user.as_str(), l.attempts, l.password.len()), ("bob", 1, 7));

    // An empty list selects its field without an impl, so only `name` lends a `String`.
    let m = Marked {
        name: "n".to_owned(),
        nickname: "k".to_owned(),
        unmarked: "u".to_owned(),
    };
    let name: &String = m.as_ref();
    assert_eq!(
        (name.as_str(), m.nickname.as_str(), m.unmarked.as_str()),
        ("n", "k", "u")
    );
}

type Text = String;

// `str` needs the field's own conversion and `String` is the field itself.
#[derive(AsRef, AsMut)]
#[as_ref(str, String)]
#[as_mut(str, String)]
struct Name(String);

// An alias is a different type as written; only the compiler sees through it.
#[derive(AsRef)]
#[as_ref(Text)]
struct Alias(String);

#[derive(AsRef)]
struct Document {
    #[as_ref([u8], Vec<u8>)]
    body: Vec<u8>,
    #[as_ref(Path)]
    location: PathBuf,
}

#[test]
fn listed_targets_pick_identity_or_conversion() {
    let mut n = Name("ada".to_owned());
    let s: &str = n.as_ref();
    let full: &String = n.as_ref();
    assert!(std::ptr::eq(s, full.as_str()));
    let a = Alias("x".to_owned());
    let text: &Text = a.as_ref();
    assert!(std::ptr::eq(text, &a.0));

    let s: &mut str = n.as_mut();
    s.make_ascii_uppercase();
    let full: &mut String = n.as_mut();
    full.push('!');
    assert_eq!(n.0, "ADA!");

    let d = Document {
        body: b"hi".to_vec(),
        location: PathBuf::from("docs/x.md"),
    };
    let bytes: &[u8] = d.as_ref();
    let vec: &Vec<u8> = d.as_ref();
    let path: &Path = d.as_ref();
    assert_eq!(
        (bytes, vec.len(), path),
        (&b"hi"[..], 2, Path::new("docs/x.md"))
    );
}

#[derive(AsRef, AsMut)]
#[as_ref(forward)]
#[as_mut(forward)]
struct Bytes(Vec<u8>);

#[derive(AsRef)]
struct Labelled {
    #[as_ref(forward)]
    label: String,
}

fn byte_len<T: AsRef<[u8]>>(value: T) -> usize {
    value.as_ref().len()
}

fn shout<T: AsRef<str> + ?Sized>(value: &T) -> String {
    value.as_ref().to_uppercase()
}

#[test]
fn forward_lends_whatever_the_field_can() {
    let mut b = Bytes(vec![1, 2, 3]);
    assert_eq!(byte_len(&b), 3);
    let slice: &mut [u8] = b.as_mut();
    slice[0] = 9;
    let vec: &mut Vec<u8> = b.as_mut();
    vec.push(4);
    let slice: &[u8] = b.as_ref();
    assert_eq!(slice, [9, 2, 3, 4]);

    let l = Labelled {
        label: "hey".to_owned(),
    };
    assert_eq!(shout(&l), "HEY");
    let bytes: &[u8] = l.as_ref();
    let os: &std::ffi::OsStr = l.as_ref();
    assert_eq!((bytes, os.len()), (&b"hey"[..], 3));
}

#[derive(AsRef, AsMut)]
struct Wrapper<T>(T);

#[derive(AsRef)]
#[as_ref([T])]
struct List<T: Clone>(Vec<T>)
where
    T: PartialEq;

#[derive(AsRef)]
struct Buffer<const N: usize> {
    #[as_ref([u8])]
    data: [u8; N],
}

#[derive(AsRef)]
struct Borrowed<'a> {
    #[as_ref(str)]
    name: &'a str,
}

#[derive(AsRef)]
struct Tagged<T> {
    #[as_ref(forward)]
    value: T,
    tag: &'static str,
}

#[test]
fn generic_structs() {
    let mut w = Wrapper(5u8);
    let inner: &mut u8 = w.as_mut();
    *inner *= 2;
    let inner: &u8 = w.as_ref();
    assert_eq!(*inner, 10);

    let l = List(vec!['a', 'b']);
    let items: &[char] = l.as_ref();
    assert_eq!(items, ['a', 'b']);

    let b = Buffer { data: [7; 4] };
    let data: &[u8] = b.as_ref();
    assert_eq!(data, [7, 7, 7, 7]);

    let owned = String::from("lent");
    let borrowed = Borrowed { name: &owned };
    let name: &str = borrowed.as_ref();
    assert_eq!(name, "lent");

    let t = Tagged {
        value: vec![1.5f32],
        tag: "v",
    };
    let values: &[f32] = t.as_ref();
    let vec: &Vec<f32> = t.as_ref();
    assert_eq!((values, vec.len(), t.tag), (&[1.5f32][..], 1, "v"));
}

macro_rules! newtype {
    ($name:ident($t:ty)) => {
        #[derive(AsRef, AsMut)]
        #[as_ref(str, $t)]
        struct $name($t);
    };
    ($name:ident { $field:ident: $t:ty }) => {
        #[derive(AsRef, AsMut)]
        struct $name {
            #[as_mut]
            #[as_ref(forward)]
            $field: $t,
            count: usize,
        }
    };
}

newtype!(Title(String));
newtype!(Samples { values: Vec<i16> });

#[test]
fn items_made_by_macros() {
    let mut t = Title("t".to_owned());
    let s: &str = t.as_ref();
    assert_eq!(s, "t");
    let full: &mut String = t.as_mut();
    full.push('2');
    let full: &String = t.as_ref();
    assert_eq!(full, "t2");

    let mut s = Samples {
        values: vec![-1],
        count: 1,
    };
    let values: &mut Vec<i16> = s.as_mut();
    values.push(2);
    let slice: &[i16] = s.as_ref();
    assert_eq!((slice, s.count), (&[-1i16, 2][..], 1));
}

/// Items written with the less common corners of the syntax: every literal form in
/// array lengths, comments, raw identifiers, visibilities, higher-ranked bounds,
/// const parameters with defaults, qualified paths, fn pointers, trait objects and
/// macros in type position.
mod corpus {
    use tivora::{AsMut, AsRef};

    pub trait Shape {
        type Edge;
    }

    impl Shape for u8 {
        type Edge = u16;
    }

    macro_rules! ty_of {
        ($t:ty) => {
            $t
        };
    }

    macro_rules! labelled {
        ($vis:vis $name:ident<$lt:lifetime> { $($field:ident: $t:ty),* $(,)? }) => {
            #[derive(AsRef)]
            $vis struct $name<$lt> { $($field: $t),* }
        };
    }

    labelled!(pub(crate) Label<'m> { text: &'m str, width: u32 });

    /// # Safety
    /// No precondition: it is `unsafe` only to fill an `unsafe extern` fn-pointer field.
    unsafe extern "C" fn negate(value: i32) -> i32 {
        -value
    }

    /// Outer doc with "quotes", a \ backslash and `code`.
    /** Block doc /* with a nested */ comment. */
    /* a plain /* nested /* twice */ */ block comment */
    #[doc = r##"raw doc with "# inside"##]
    #[doc = "escapes: \" \\ \n \t \u{2764} \x41"]
    #[derive(AsRef, AsMut)]
    #[repr(C)]
    pub(crate) struct Corpus<'a, T: ?Sized + 'a, const N: usize = 3>
    where
        for<'x> &'x T: core::fmt::Debug, // a line comment
        T: 'a,
    {
        /// A field doc.
        pub(in crate::corpus) r#type: &'a T,
        pub(super) buf: [u8; N],
        pub(self) chars: [i8; 'a' as usize - 96 + b'\'' as usize - 39],
        pub strs: [u16; "ab".len() + r#"c"d"#.len() + b"e".len() + br##"f"#"##.len()],
        pub(crate) cstrs: [u32; c"ab".to_bytes().len() + cr#"z"#.to_bytes().len()],
        nums: [u64; 0x1_0usize + 0o7 + 0b1 + 1_000u32 as usize + 2.5e1f64 as usize],
        callback: for<'x> fn(&'x str, u8) -> &'x str,
        foreign: unsafe extern "C" fn(i32) -> i32,
        dynamic: Box<dyn Fn(char) -> char + Send + 'a>,
        edge: <u8 as Shape>::Edge,
        wide: ty_of!(i128),
        maybe: ty_of![Option<i64>],
        pair: (char, &'static [u16]),
        nested: Vec<Vec<u8>>,
        #[as_ref(skip)]
        #[as_mut(skip)]
        hidden: u32,
    }

    pub(crate) fn make(text: &str) -> Corpus<'_, str> {
        fn first(s: &str, _: u8) -> &str {
            s
        }
        Corpus {
            r#type: text,
            buf: [1; 3],
            chars: [2; 1],
            strs: [3; 9],
            cstrs: [4; 3],
            nums: [5; 1049],
            callback: first,
            foreign: negate,
            dynamic: Box::new(|c| c.to_ascii_uppercase()),
            edge: 6,
            wide: 7,
            maybe: Some(8),
            pair: ('p', &[9]),
            nested: vec![vec![10]],
            hidden: 11,
        }
    }

    #[test]
    fn every_field_of_an_unusual_item_lends_its_type() {
        let mut c = make("corpus");
        let text: &&str = c.as_ref();
        let buf: &[u8; 3] = c.as_ref();
        let chars: &[i8; 1] = c.as_ref();
        let strs: &[u16; 9] = c.as_ref();
        let cstrs: &[u32; 3] = c.as_ref();
        let nums: &[u64; 1049] = c.as_ref();
        assert_eq!(
            (*text, buf[0], chars[0], strs[0], cstrs[0], nums[1048]),
            ("corpus", 1, 2, 3, 4, 5)
        );
        let callback: &for<'x> fn(&'x str, u8) -> &'x str = c.as_ref();
        let foreign: &unsafe extern "C" fn(i32) -> i32 = c.as_ref();
        let dynamic = AsRef::<Box<dyn Fn(char) -> char + Send>>::as_ref(&c);
        // SAFETY: `negate` has no precondition.
        let negated = unsafe { foreign(-3) };
        assert_eq!((callback("cb", 0), negated, dynamic('q')), ("cb", 3, 'Q'));
        let edge: &mut u16 = c.as_mut();
        *edge += 1;
        let wide: &mut i128 = c.as_mut();
        *wide *= 2;
        let (edge, wide, maybe): (&u16, &i128, &Option<i64>) = (c.as_ref(), c.as_ref(), c.as_ref());
        assert_eq!((*edge, *wide, *maybe), (7, 14, Some(8)));
        let pair: &(char, &'static [u16]) = c.as_ref();
        let nested: &Vec<Vec<u8>> = c.as_ref();
        assert_eq!((pair.0, nested[0][0], c.hidden), ('p', 10, 11));

        let label = Label {
            text: "l",
            width: 2,
        };
        let (text, width): (&&str, &u32) = (label.as_ref(), label.as_ref());
        assert_eq!((*text, *width), ("l", 2));
    }
}
