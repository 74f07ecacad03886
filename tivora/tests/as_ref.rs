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
