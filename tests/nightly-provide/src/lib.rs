//! `provide()` as the `Error` derive generates it: backtraces offered by the
//! error itself, and requests forwarded to its source. It uses the unstable
//! `error_generic_member_access` feature, so this crate is built with
//! `RUSTC_BOOTSTRAP=1`.
#![feature(error_generic_member_access)]
#![deny(warnings)]

#[cfg(test)]
mod tests {
    use std::backtrace::{Backtrace, BacktraceStatus};
    use std::error::{request_ref, request_value, Error as _, Request};
    use std::ptr;

    use tivora::{Display, Error};

    /// A hand-written error that offers its own backtrace and a code.
    #[derive(Debug, Display)]
    #[display("leaf {code}")]
    struct Leaf {
        code: u16,
        backtrace: Backtrace,
    }

    impl std::error::Error for Leaf {
        fn provide<'a>(&'a self, request: &mut Request<'a>) {
            request
                .provide_ref::<Backtrace>(&self.backtrace)
                .provide_value(self.code);
        }
    }

    fn leaf(code: u16) -> Leaf {
        Leaf {
            code,
            backtrace: Backtrace::force_capture(),
        }
    }

    /// Found by name: the backtrace only.
    #[derive(Debug, Display, Error)]
    #[display("captured")]
    struct Captured {
        backtrace: Backtrace,
    }

    /// Its own backtrace first, then whatever the source offers.
    #[derive(Debug, Display, Error)]
    #[display("traced")]
    struct Traced {
        source: Leaf,
        trace: Backtrace,
    }

    /// One field both source and backtrace: the request goes to the source.
    #[derive(Debug, Display, Error)]
    #[display("delegating")]
    struct Delegating(#[error(backtrace, source)] Leaf);

    /// A source without a backtrace gets no `provide()`.
    #[derive(Debug, Display, Error)]
    #[display("untraced")]
    struct Untraced {
        source: Leaf,
    }

    /// A generic source, beside the item's own bounds.
    #[derive(Debug, Display, Error)]
    #[display("generic")]
    struct Generic<E: std::fmt::Debug>
    where
        E: Send,
    {
        source: E,
        backtrace: Backtrace,
    }

    #[derive(Debug, Display, Error)]
    #[display("app")]
    enum AppError {
        Captured { backtrace: Backtrace },
        Delegating(#[error(backtrace, source)] Leaf),
        Traced(Leaf, Backtrace),
        Plain,
    }

    /// Optional sources: requests reach the source only when there is one.
    #[derive(Debug, Display, Error)]
    #[display("optional")]
    struct Optional {
        source: Option<Leaf>,
        backtrace: Backtrace,
    }

    #[derive(Debug, Display, Error)]
    #[display("maybe")]
    enum Maybe {
        Delegating(#[error(backtrace, source)] Option<Leaf>),
        Traced {
            source: Option<Leaf>,
            trace: Backtrace,
        },
    }

    /// Forwarding wrappers: the field's own source, and, for a field that is
    /// also the backtrace, every request passed on to the field.
    #[derive(Debug, Display, Error)]
    #[error(forward)]
    struct Wrapper(#[error(backtrace)] Leaf);

    #[derive(Debug, Display, Error)]
    #[error(forward)]
    struct GenericWrapper<E> {
        #[error(backtrace)]
        inner: E,
    }

    /// Without a backtrace role the wrapper has no `provide()` of its own.
    #[derive(Debug, Display, Error)]
    #[error(forward)]
    struct SourceOnly(Leaf);

    #[derive(Debug, Display, Error)]
    enum Wrapping {
        #[error(forward)]
        Leaf(#[error(backtrace)] Leaf),
        #[error(forward)]
        Traced(Traced),
    }

    fn is_captured(bt: Option<&Backtrace>) -> bool {
        bt.is_some_and(|bt| bt.status() == BacktraceStatus::Captured)
    }

    #[test]
    fn structs_provide_their_backtrace_and_forward_to_the_source() {
        let captured = Captured {
            backtrace: Backtrace::force_capture(),
        };
        let bt = request_ref::<Backtrace>(&captured);
        assert!(is_captured(bt));
        assert!(ptr::eq(bt.unwrap(), &captured.backtrace));

        // The error's own backtrace wins; other requests reach the source.
        let traced = Traced {
            source: leaf(7),
            trace: Backtrace::force_capture(),
        };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&traced).unwrap(),
            &traced.trace
        ));
        assert_eq!(request_value::<u16>(&traced), Some(7));

        let delegating = Delegating(leaf(9));
        let bt = request_ref::<Backtrace>(&delegating).unwrap();
        assert!(ptr::eq(bt, &delegating.0.backtrace));
        assert_eq!(request_value::<u16>(&delegating), Some(9));
        assert!(delegating.source().is_some());

        let generic = Generic {
            source: leaf(5),
            backtrace: Backtrace::force_capture(),
        };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&generic).unwrap(),
            &generic.backtrace
        ));
        assert_eq!(request_value::<u16>(&generic), Some(5));

        let untraced = Untraced { source: leaf(1) };
        assert!(request_ref::<Backtrace>(&untraced).is_none());
        assert!(is_captured(request_ref::<Backtrace>(
            untraced.source().unwrap()
        )));
    }

    #[test]
    fn enum_variants_provide_by_their_roles() {
        let captured = AppError::Captured {
            backtrace: Backtrace::force_capture(),
        };
        assert!(is_captured(request_ref::<Backtrace>(&captured)));
        assert!(captured.source().is_none());

        let delegating = AppError::Delegating(leaf(3));
        let AppError::Delegating(inner) = &delegating else {
            unreachable!()
        };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&delegating).unwrap(),
            &inner.backtrace
        ));
        assert_eq!(request_value::<u16>(&delegating), Some(3));

        // A two-field tuple: the backtrace by its type, the other field is the source.
        let traced = AppError::Traced(leaf(4), Backtrace::force_capture());
        let AppError::Traced(_, own) = &traced else {
            unreachable!()
        };
        assert!(ptr::eq(request_ref::<Backtrace>(&traced).unwrap(), own));
        assert_eq!(request_value::<u16>(&traced), Some(4));
        assert_eq!(traced.source().unwrap().to_string(), "leaf 4");

        assert!(request_ref::<Backtrace>(&AppError::Plain).is_none());
    }

    #[test]
    fn optional_sources_forward_only_when_present() {
        let with = Optional {
            source: Some(leaf(11)),
            backtrace: Backtrace::force_capture(),
        };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&with).unwrap(),
            &with.backtrace
        ));
        assert_eq!(request_value::<u16>(&with), Some(11));
        let without = Optional {
            source: None,
            backtrace: Backtrace::force_capture(),
        };
        assert!(is_captured(request_ref::<Backtrace>(&without)));
        assert_eq!(request_value::<u16>(&without), None);

        let delegating = Maybe::Delegating(Some(leaf(12)));
        let Maybe::Delegating(Some(inner)) = &delegating else {
            unreachable!()
        };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&delegating).unwrap(),
            &inner.backtrace
        ));
        assert_eq!(request_value::<u16>(&delegating), Some(12));
        assert!(request_ref::<Backtrace>(&Maybe::Delegating(None)).is_none());

        let traced = Maybe::Traced {
            source: None,
            trace: Backtrace::force_capture(),
        };
        assert!(is_captured(request_ref::<Backtrace>(&traced)));
        assert_eq!(request_value::<u16>(&traced), None);
        let traced = Maybe::Traced {
            source: Some(leaf(13)),
            trace: Backtrace::force_capture(),
        };
        assert_eq!(request_value::<u16>(&traced), Some(13));
        assert_eq!(traced.source().unwrap().to_string(), "leaf 13");
    }

    #[test]
    fn forwarding_wrappers_pass_requests_on() {
        let wrapper = Wrapper(leaf(21));
        assert!(ptr::eq(
            request_ref::<Backtrace>(&wrapper).unwrap(),
            &wrapper.0.backtrace
        ));
        assert_eq!(request_value::<u16>(&wrapper), Some(21));
        assert_eq!(wrapper.to_string(), "leaf 21");
        assert!(wrapper.source().is_none());

        let generic = GenericWrapper { inner: leaf(22) };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&generic).unwrap(),
            &generic.inner.backtrace
        ));
        assert_eq!(request_value::<u16>(&generic), Some(22));

        assert!(request_ref::<Backtrace>(&SourceOnly(leaf(23))).is_none());

        let wrapped = Wrapping::Leaf(leaf(24));
        let Wrapping::Leaf(inner) = &wrapped else {
            unreachable!()
        };
        assert!(ptr::eq(
            request_ref::<Backtrace>(&wrapped).unwrap(),
            &inner.backtrace
        ));
        assert_eq!(request_value::<u16>(&wrapped), Some(24));
        // A variant without the backtrace role gets the `_` arm: nothing.
        let traced = Wrapping::Traced(Traced {
            source: leaf(25),
            trace: Backtrace::force_capture(),
        });
        assert!(request_ref::<Backtrace>(&traced).is_none());
        // Its source is the wrapped error's own source, the leaf.
        assert_eq!(traced.source().unwrap().to_string(), "leaf 25");
    }
}
