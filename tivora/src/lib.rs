//! Derives for the standard conversion, formatting and error traits.
//!
//! ```
//! use tivora::{AsMut, AsRef};
//!
//! #[derive(AsRef, AsMut)]
//! struct Meters(f64);
//!
//! let mut m = Meters(1.5);
//! let value: &mut f64 = m.as_mut();
//! *value *= 2.0;
//! let value: &f64 = m.as_ref();
//! assert_eq!(*value, 3.0);
//! ```
//!
//! | derive | trait |
//! |---|---|
//! | [`Display`](macro@Display), [`Binary`](macro@Binary), [`Octal`](macro@Octal), [`LowerHex`](macro@LowerHex), [`UpperHex`](macro@UpperHex), [`LowerExp`](macro@LowerExp), [`UpperExp`](macro@UpperExp), [`Pointer`](macro@Pointer) | the formatting trait of the same name, from a format string |
//! | [`From`](macro@From) | conversion from the fields' types |
//! | [`AsRef`](macro@AsRef), [`AsMut`](macro@AsMut) | references to fields |
//! | [`Deref`](macro@Deref), [`DerefMut`](macro@DerefMut) | dereferencing to a field |
//! | [`Error`](macro@Error) | `source()` and the backtrace of an error type |
//!
//! Every derive is steered by one helper attribute named after it in snake case,
//! such as `#[as_ref(...)]`; see each derive's documentation. Error types
//! written with thiserror translate with one command: see
//! [`coming_from_thiserror`].
//!
//! The generated code names what it needs through this crate (`tivora::core`,
//! [`with_trait`] and a few hidden helpers), so a crate using the derives only
//! depends on `tivora`. The derives are compiled from C++ when `tivora-impl`
//! builds, which needs a C++20 compiler (see the README).
#![no_std]

/// The core library, as the generated code names it (`tivora::core::fmt::Display`).
pub extern crate core;

pub use tivora_impl::{
    AsMut, AsRef, Binary, Deref, DerefMut, Display, Error, From, LowerExp, LowerHex, Octal,
    Pointer, UpperExp, UpperHex,
};

/// The traits of the derives named like their trait: `tivora::Error` is the
/// derive, `tivora::with_trait::Error` the trait.
///
/// ```
/// use tivora::with_trait::Error;
/// use tivora::{Display, Error};
///
/// #[derive(Debug, Display, Error)]
/// #[display("parse failed")]
/// struct ParseFailed(std::num::ParseIntError);
///
/// fn depth(error: &dyn Error) -> usize {
///     error.source().map_or(0, |source| 1 + depth(source))
/// }
///
/// let cause = "x".parse::<u8>().unwrap_err();
/// assert_eq!(depth(&ParseFailed(cause)), 1);
/// ```
pub mod with_trait {
    // Listed, not copied: the pages of these traits are those of `core`.
    #[doc(no_inline)]
    pub use core::error::Error;
    #[doc(no_inline)]
    pub use core::ops::{Deref, DerefMut};
}

/// Coming from thiserror: the rules of `tivora-expand --migrate`, which
/// translates thiserror's derives into these, and what stays different.
#[doc = include_str!("coming_from_thiserror.md")]
pub mod coming_from_thiserror {}

/// Support items of the generated code; not a public interface.
#[doc(hidden)]
pub mod __private {
    use core::error::Error;
    use core::marker::PhantomData;

    /// Picks between returning a field itself and converting it, by the field
    /// reference type `F` and the target type `R`; see [`ExtractRef`].
    pub struct Conv<F: ?Sized, R: ?Sized>(PhantomData<F>, PhantomData<R>);

    impl<F: ?Sized, R: ?Sized> Default for Conv<F, R> {
        fn default() -> Self {
            Conv(PhantomData, PhantomData)
        }
    }

    /// `(&&Conv::<&F, R>::default()).__extract_ref(field)` gives `field` when `F`
    /// is `R`, and `field.as_ref()` otherwise (the same with `&mut` and `as_mut`).
    ///
    /// The identity impls are on `&Conv`, the conversions on `Conv`: method
    /// lookup on `&&Conv` tries `&Conv` first, so identity wins whenever it
    /// applies, even where the two types are only equal through an alias.
    pub trait ExtractRef {
        type Field;
        type Out;
        fn __extract_ref(&self, field: Self::Field) -> Self::Out;
    }

    impl<'a, T: ?Sized> ExtractRef for &Conv<&'a T, T> {
        type Field = &'a T;
        type Out = &'a T;
        #[inline]
        fn __extract_ref(&self, field: &'a T) -> &'a T {
            field
        }
    }

    impl<'a, T: ?Sized + AsRef<U>, U: ?Sized + 'a> ExtractRef for Conv<&'a T, U> {
        type Field = &'a T;
        type Out = &'a U;
        #[inline]
        fn __extract_ref(&self, field: &'a T) -> &'a U {
            field.as_ref()
        }
    }

    impl<'a, T: ?Sized> ExtractRef for &Conv<&'a mut T, T> {
        type Field = &'a mut T;
        type Out = &'a mut T;
        #[inline]
        fn __extract_ref(&self, field: &'a mut T) -> &'a mut T {
            field
        }
    }

    impl<'a, T: ?Sized + AsMut<U>, U: ?Sized + 'a> ExtractRef for Conv<&'a mut T, U> {
        type Field = &'a mut T;
        type Out = &'a mut U;
        #[inline]
        fn __extract_ref(&self, field: &'a mut T) -> &'a mut U {
            field.as_mut()
        }
    }

    /// Views an error source as `&dyn Error`: concrete errors by unsizing, and
    /// error trait objects (reached through a `Box` by auto-deref) by dropping
    /// their auto traits.
    pub trait AsDynError<'a> {
        fn as_dyn_error(&self) -> &(dyn Error + 'a);
    }

    impl<'a, E: Error + 'a> AsDynError<'a> for E {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    macro_rules! dyn_errors {
        ($($ty:ty),*) => {$(
            impl<'a> AsDynError<'a> for $ty {
                #[inline]
                fn as_dyn_error(&self) -> &(dyn Error + 'a) {
                    self
                }
            }
        )*};
    }

    dyn_errors!(
        dyn Error + 'a,
        dyn Error + Send + 'a,
        dyn Error + Sync + 'a,
        dyn Error + Send + Sync + 'a
    );

    /// A copy of a field of a packed struct, which cannot be referenced where
    /// it stands: the formatting derives bind `&copy_packed_field(self.field)`.
    /// The bound is what rustc reports for a field that is not `Copy`.
    #[inline(always)]
    pub fn copy_packed_field<T: Copy>(field: T) -> T {
        field
    }
}

#[cfg(test)]
mod tests {
    extern crate std;

    use super::__private::{AsDynError, Conv, ExtractRef};
    use core::error::Error;
    use core::fmt;
    use std::boxed::Box;
    use std::string::{String, ToString};
    use std::vec::Vec;

    // The body the derives generate for a field of type `&F` and a target `R`.
    macro_rules! extract {
        ($f:ty, $r:ty, $field:expr) => {{
            let conv = <Conv<$f, $r> as Default>::default();
            (&&conv).__extract_ref($field)
        }};
    }

    #[test]
    fn extract_ref_returns_the_field_or_converts_it() {
        type Same = String;
        let mut s = String::from("abc");
        let field: *const String = &s;

        assert!(core::ptr::eq(extract!(&String, Same, &s), field));
        let converted: &str = extract!(&String, str, &s);
        let bytes: &[u8] = extract!(&String, [u8], &s);
        assert_eq!((converted, bytes), ("abc", &b"abc"[..]));

        extract!(&mut String, Same, &mut s).push('d');
        let mut v = Vec::from([1, 2]);
        let slice: &mut [i32] = extract!(&mut Vec<i32>, [i32], &mut v);
        slice[0] = 5;
        assert_eq!((s.as_str(), v.as_slice()), ("abcd", &[5, 2][..]));
    }

    #[derive(Debug)]
    struct Leaf;

    impl fmt::Display for Leaf {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("leaf")
        }
    }

    impl Error for Leaf {}

    #[test]
    fn as_dyn_error_views_concrete_and_boxed_errors() {
        // Called as the generated `source()` calls it: by method syntax on the
        // field, reaching boxed trait objects through auto-deref.
        fn address<'a>(e: &'a (dyn Error + 'static)) -> *const () {
            e as *const dyn Error as *const ()
        }
        let leaf = Leaf;
        let plain: Box<dyn Error> = Box::new(Leaf);
        let send: Box<dyn Error + Send> = Box::new(Leaf);
        let sync: Box<dyn Error + Sync> = Box::new(Leaf);
        let both: Box<dyn Error + Send + Sync> = Box::new(Leaf);
        let views = [
            (leaf.as_dyn_error(), &leaf as *const Leaf as *const ()),
            (plain.as_dyn_error(), address(&*plain)),
            (send.as_dyn_error(), address(&*send)),
            (sync.as_dyn_error(), address(&*sync)),
            (both.as_dyn_error(), address(&*both)),
        ];
        for (view, object) in views {
            assert_eq!(view.to_string(), "leaf");
            assert_eq!(address(view), object);
        }
    }
}

// The README's examples run as documentation tests.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeExamples;
