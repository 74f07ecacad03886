#![deny(warnings)]

use std::borrow::Cow;
use std::collections::HashMap;
use std::rc::Rc;

use tivora::{Deref, DerefMut};

#[derive(Deref, DerefMut)]
struct Meters(f64);

#[derive(Deref, DerefMut)]
struct Name {
    text: String,
}

#[derive(Deref, DerefMut)]
struct Keyword {
    r#type: String,
}

#[test]
fn newtypes_dereference_to_their_field() {
    let mut m = Meters(1.5);
    *m *= 2.0;
    assert_eq!(*m, 3.0);

    let mut n = Name {
        text: "ann".to_owned(),
    };
    n.push_str("ie");
    assert_eq!(n.len(), 5);
    let text: &String = &n;
    assert_eq!(text, "annie");

    let mut k = Keyword {
        r#type: "fn".to_owned(),
    };
    k.push('!');
    assert_eq!((k.len(), k.r#type.as_str()), (3, "fn!"));
}

// Each derive reads only its own attribute, so both are needed.
#[derive(Deref, DerefMut)]
struct Counted {
    hits: u32,
    #[deref]
    #[deref_mut]
    words: Vec<String>,
    origin: &'static str,
}

#[derive(Deref, DerefMut)]
struct Row(
    #[deref(ignore)]
    #[deref_mut(ignore)]
    u32,
    Vec<i64>,
    #[deref(ignore)]
    #[deref_mut(ignore)]
    u32,
);

#[test]
fn attributes_choose_the_field() {
    let mut c = Counted {
        hits: 0,
        words: vec!["a".to_owned()],
        origin: "test",
    };
    c.push("b".to_owned());
    c.hits += 1;
    assert_eq!((c.len(), c.hits, c.origin), (2, 1, "test"));
    assert_eq!(c[1], "b");

    // Ignoring fields leaves the others enabled.
    let mut r = Row(7, vec![1], 8);
    r.push(2);
    assert_eq!((*r).as_slice(), [1, 2]);
    assert_eq!((r.0, r.2), (7, 8));
}

#[derive(Deref, DerefMut)]
#[deref(forward)]
#[deref_mut(forward)]
struct Boxed(Box<[u8]>);

#[derive(Deref, DerefMut)]
struct Buffer {
    #[deref(forward)]
    #[deref_mut(forward)]
    bytes: Vec<u8>,
    #[deref(ignore)]
    #[deref_mut(ignore)]
    capacity_hint: usize,
}

#[derive(Deref)]
#[deref(forward)]
struct Plain(#[deref(not(forward))] Rc<str>);

#[test]
fn forwarding_dereferences_the_field_in_turn() {
    let mut b = Boxed(vec![1, 2, 3].into_boxed_slice());
    b[0] = 9;
    let bytes: &[u8] = &b;
    assert_eq!(bytes, [9, 2, 3]);

    let mut buf = Buffer {
        bytes: vec![4],
        capacity_hint: 16,
    };
    buf[0] += 1;
    let slice: &mut [u8] = &mut buf;
    slice[0] *= 2;
    assert_eq!((&*buf, buf.capacity_hint), (&[10u8][..], 16));

    // `not(forward)` keeps the `Rc` itself as the target.
    let p = Plain("xy".into());
    assert_eq!((Rc::strong_count(&p), &**p), (1, "xy"));
}

#[derive(Deref, DerefMut)]
struct Wrapper<T>(T);

#[derive(Deref, DerefMut)]
struct Cache<'a, K: std::hash::Hash + Eq, V: ?Sized + ToOwned>
where
    V::Owned: Clone,
{
    #[deref]
    #[deref_mut]
    entries: HashMap<K, Cow<'a, V>>,
    misses: u64,
}

#[derive(Deref, DerefMut)]
#[deref(forward)]
#[deref_mut(forward)]
struct Forwarded<P: std::ops::DerefMut>(P);

#[derive(Deref)]
struct Fixed<const N: usize> {
    items: [u16; N],
}

#[test]
fn generic_structs() {
    let mut w = Wrapper(vec!['a']);
    w.push('b');
    assert_eq!(w.len(), 2);

    let mut cache: Cache<'_, &str, str> = Cache {
        entries: HashMap::new(),
        misses: 0,
    };
    cache.insert("k", Cow::Borrowed("v"));
    cache.misses += 1;
    assert_eq!((cache.get("k").map(|v| &**v), cache.misses), (Some("v"), 1));

    let mut f = Forwarded(Box::new(String::from("x")));
    f.push('y');
    let s: &String = &f;
    assert_eq!(s, "xy");

    let fixed = Fixed { items: [1, 2, 3] };
    assert_eq!(fixed.iter().sum::<u16>(), 6);
}

// A forwarded field whose type reaches the derive as a macro fragment.
macro_rules! forwarded {
    ($name:ident($t:ty)) => {
        #[derive(Deref, DerefMut)]
        #[deref(forward)]
        #[deref_mut(forward)]
        struct $name($t);
    };
}

forwarded!(Text(Box<str>));

#[test]
fn forwarded_field_of_a_macro_fragment_type() {
    let mut text = Text("ab".into());
    text.make_ascii_uppercase();
    assert_eq!(&*text, "AB");
}
