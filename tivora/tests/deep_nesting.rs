//! Items nested as deep as the derives accept.
#![deny(warnings)]
// rustc itself needs the higher limit to check a type this deep.
#![recursion_limit = "256"]

use tivora::Display;

// A field type 128 levels deep: `u8` inside 128 `Option`s.
#[derive(Display)]
#[display("deep, empty: {}", _0.is_none())]
#[allow(clippy::type_complexity)] // the point of the test
#[rustfmt::skip]
struct Deep(Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<Option<u8>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>);

#[test]
fn a_field_type_nested_128_deep() {
    assert_eq!(Deep(None).to_string(), "deep, empty: true");
    assert_eq!(Deep(Some(None)).to_string(), "deep, empty: false");
}
