// The generic errors at two instantiations, the wrappers over layered errors,
// and the conversions of each.
use super::net::NetError;

fn layered_io(messages: &[&'static str]) -> std::io::Error {
    std::io::Error::other(crate::support::layered(messages))
}

fn decode(bytes: &[u8]) -> Result<&str, Decode> {
    Ok(std::str::from_utf8(bytes)?)
}

pub fn samples() -> Vec<Box<dyn std::error::Error + 'static>> {
    let boxed: Box<dyn std::error::Error + Send + Sync> =
        Box::new(crate::support::layered(&["outer", "inner"]));
    vec![
        Box::new(QueryError::<std::io::Error, &str>::Failed {
            key: "users",
            inner: layered_io(&["reset", "peer"]),
        }),
        Box::new(QueryError::<std::fmt::Error, u8>::Empty(3)),
        Box::new(QueryError::<std::io::Error, String>::from(layered_io(&[
            "refused", "firewall",
        ]))),
        Box::new(QueryError::<std::fmt::Error, ()>::from(std::fmt::Error)),
        Box::new(Opaque::from(boxed)),
        Box::new(Context {
            doing: "saving",
            source: layered_io(&["read-only", "mount"]),
        }),
        Box::new(decode(b"\xff").unwrap_err()),
        Box::new(NetError::Connect {
            host: "db".into(),
            port: 5432,
            cause: layered_io(&["unreachable"]),
        }),
        Box::new(NetError::from(QueryError::<std::io::Error, u32>::from(
            layered_io(&["broken pipe", "closed"]),
        ))),
        Box::new(NetError::from(QueryError::<std::io::Error, u32>::Empty(1))),
        Box::new(NetError::Other {
            inner: Opaque::from(Box::<dyn std::error::Error + Send + Sync>::from("plain")),
        }),
        Box::new(NetError::Timeout(250)),
        Box::new(Unopened("/srv/data".into())),
    ]
}
