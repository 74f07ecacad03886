// Each path variant, with paths behind a reference and a box.
pub fn samples() -> Vec<Box<dyn std::error::Error + 'static>> {
    vec![
        Box::new(FsError::Copy {
            from: Path::new("a/b.txt"),
            to: Path::new("c/d.txt").into(),
        }),
        Box::new(FsError::Missing(PathBuf::from("/etc/app.toml"))),
        Box::new(FsError::IsDir(PathBuf::from("src"))),
        Box::new(FsError::Read {
            path: PathBuf::from("x.bin"),
            source: std::io::Error::other("bad sector"),
        }),
        Box::new(FsError::TooBig {
            path: PathBuf::from("big.iso"),
            size: 5,
            max: 4,
        }),
    ]
}
