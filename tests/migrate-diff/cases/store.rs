// Every variant of the store's errors, some built through `From` and `?`.
fn index(text: &str) -> Result<u32, StoreError> {
    Ok(text.parse::<u32>()?)
}

fn float(text: &str) -> Result<f64, StoreError> {
    text.parse::<f64>().map_err(|cause| StoreError::Float {
        value: text.into(),
        cause,
    })
}

pub fn samples() -> Vec<Box<dyn std::error::Error + 'static>> {
    vec![
        Box::new(StoreError::Open {
            path: PathBuf::from("/var/lib/store/data.db"),
            source: std::io::Error::other(crate::support::layered(&["denied", "policy"])),
        }),
        Box::new(StoreError::Header(vec![0xde, 0xad], 4096)),
        Box::new(StoreError::Full { used: 7, limit: 8 }),
        Box::new(StoreError::LongKey { key: "k\"ey".into() }),
        Box::new(StoreError::from(std::io::Error::other(
            crate::support::layered(&["disk full", "quota", "policy"]),
        ))),
        Box::new(StoreError::from(std::io::Error::new(
            std::io::ErrorKind::NotFound,
            "gone",
        ))),
        Box::new(index("12x").unwrap_err()),
        Box::new(float("1.2.3").unwrap_err()),
        Box::new(StoreError::InvalidName("a/b".into())),
        Box::new(StoreError::Checksum(1, 2)),
        Box::new(StoreError::Locked {
            owner: "pid 7".into(),
            last: Some(std::io::Error::other("stale")),
        }),
        Box::new(StoreError::Locked {
            owner: "pid 8".into(),
            last: None,
        }),
        Box::new(StoreError::Shard(3, Some("eu".into()))),
        Box::new(StoreError::Shard(4, None)),
        Box::new(StoreError::Plugin(Box::new(crate::support::layered(&[
            "crashed", "signal",
        ])))),
        Box::new(StoreError::Closed),
        Box::new(Layered::from(StoreError::Open {
            path: PathBuf::from("a.db"),
            source: std::io::Error::other(crate::support::layered(&["locked", "by pid 3"])),
        })),
        Box::new(Layered::from(StoreError::Closed)),
        Box::new(RecordError {
            id: 9,
            file: PathBuf::from("log/0001"),
            reason: "truncated".into(),
            source: Some(StoreError::Checksum(5, 6)),
        }),
        Box::new(RecordError {
            id: 10,
            file: PathBuf::from("log/0002"),
            reason: "empty".into(),
            source: None,
        }),
    ]
}
