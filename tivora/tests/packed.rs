//! Every derive on `#[repr(packed)]` structs, whose fields may be unaligned and
//! cannot be referenced: the formatting derives read copies of the fields,
//! `From` builds the struct, and `Error` without a source or a backtrace
//! references no field.
#![deny(warnings)]
// `#[repr(packed)]` without `C` is written as users write it: the derives must
// see packing in every form of the attribute.
#![allow(clippy::repr_packed_without_abi)]

use tivora::{
    Binary, Display, Error, From, LowerExp, LowerHex, Octal, Pointer, UpperExp, UpperHex,
};

// `b` stands at offset 1, `c` at offset 5: neither is aligned.
#[derive(Display)]
#[display("{a}-{b}-{c:?}-{}", *b + 1)]
#[repr(C, packed)]
struct Header {
    a: u8,
    b: u32,
    c: (u16, char),
}

#[test]
fn display_reads_every_field_of_a_packed_struct() {
    let h = Header {
        a: 7,
        b: 0x0102_0304,
        c: (9, 'z'),
    };
    assert_eq!(h.to_string(), "7-16909060-(9, 'z')-16909061");
    // Formatting does not disturb the fields.
    let b = h.b;
    assert_eq!(b, 0x0102_0304);

    // A format that names no field, and the single field without a format.
    #[derive(Display)]
    #[display("constant")]
    #[repr(packed)]
    struct Quiet {
        a: u8,
        b: u64,
    }
    #[derive(Display)]
    #[repr(C, packed(2))]
    struct Wrapped(u64);
    #[derive(Display)]
    #[display("{_0}/{_1}")]
    #[repr(packed(1))]
    struct Pair(u8, i64);
    assert_eq!(Quiet { a: 1, b: 2 }.to_string(), "constant");
    assert_eq!(Wrapped(u64::MAX).to_string(), u64::MAX.to_string());
    assert_eq!(Pair(1, -2).to_string(), "1/-2");
}

#[test]
fn every_formatting_derive_on_packed_structs() {
    #[derive(Display, Binary, Octal, LowerHex, UpperHex)]
    #[repr(packed)]
    struct Int(u32);
    #[derive(LowerExp, UpperExp)]
    #[repr(packed)]
    struct Float(f64);
    #[derive(Pointer)]
    #[repr(packed)]
    struct Ref<'a>(&'a u8);

    let n = Int(2024);
    assert_eq!(
        [
            format!("{n}"),
            format!("{n:b}"),
            format!("{n:o}"),
            format!("{n:x}"),
            format!("{n:X}")
        ],
        ["2024", "11111101000", "3750", "7e8", "7E8"]
    );
    let f = Float(1234.5);
    assert_eq!(
        [format!("{f:e}"), format!("{f:E}")],
        ["1.2345e3", "1.2345E3"]
    );
    // The address of the referent, not of a copy of the field.
    let byte = 1u8;
    assert_eq!(format!("{:p}", Ref(&byte)), format!("{:p}", &byte));

    // From attributes, over an unaligned field.
    #[derive(Display, Binary, Octal, LowerHex, UpperHex, LowerExp, UpperExp, Pointer)]
    #[display("n={n}")]
    #[binary("b={n:b}")]
    #[octal("o={n:o}")]
    #[lower_hex("x={n:x}")]
    #[upper_hex("X={n:X}")]
    #[lower_exp("e={:e}", *n as f64)]
    #[upper_exp("E={:E}", *n as f64)]
    #[pointer("p={r:p}")]
    #[repr(C, packed)]
    struct Num<'a> {
        tag: u8,
        n: u16,
        r: &'a u8,
    }
    let num = Num {
        tag: 0,
        n: 300,
        r: &byte,
    };
    assert_eq!(num.tag, 0);
    assert_eq!(
        [
            format!("{num}"),
            format!("{num:b}"),
            format!("{num:o}"),
            format!("{num:x}"),
            format!("{num:X}"),
            format!("{num:e}"),
            format!("{num:E}"),
            format!("{num:p}"),
        ],
        [
            "n=300".to_string(),
            "b=100101100".to_string(),
            "o=454".to_string(),
            "x=12c".to_string(),
            "X=12C".to_string(),
            "e=3e2".to_string(),
            "E=3E2".to_string(),
            format!("p={:p}", &byte),
        ]
    );
}

#[test]
fn error_without_a_source_on_a_packed_struct() {
    #[derive(Clone, Copy, Debug, Display, Error)]
    #[display("failed with code {code}")]
    #[repr(C, packed)]
    struct Failure {
        kind: u8,
        code: u32,
    }
    #[derive(Clone, Copy, Debug, Display, Error)]
    #[display("status {_0}")]
    #[repr(packed)]
    struct Status(#[error(not(source))] u16);

    let failure = Failure {
        kind: 1,
        code: 70000,
    };
    let err: &(dyn std::error::Error + 'static) = &failure;
    assert_eq!(err.to_string(), "failed with code 70000");
    assert!(err.source().is_none());
    assert_eq!(failure.kind, 1);
    let status: Box<dyn std::error::Error> = Box::new(Status(404));
    assert_eq!(status.to_string(), "status 404");
    assert!(status.source().is_none());
}

#[test]
fn from_builds_packed_structs() {
    #[derive(Clone, Copy, From)]
    #[repr(C, packed)]
    struct Record {
        tag: u8,
        value: u64,
    }
    #[derive(Clone, Copy, From)]
    #[repr(packed(2))]
    struct Id(u32);
    #[derive(Clone, Copy, From)]
    #[from(forward)]
    #[repr(packed)]
    struct Wide(u8, i64);

    let r = Record::from((3, u64::MAX - 1));
    let (tag, value) = (r.tag, r.value);
    assert_eq!((tag, value), (3, u64::MAX - 1));
    let id: Id = 7.into();
    let id = id.0;
    assert_eq!(id, 7);
    let w = Wide::from((2u8, 5i32));
    let (a, b) = (w.0, w.1);
    assert_eq!((a, b), (2, 5));
}
