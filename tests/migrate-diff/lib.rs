//! Error types written with thiserror (`fixtures/`) and what
//! `tivora-expand --migrate` makes of them (`migrated/`); `tests/diff.rs`
//! builds both and compares their messages, source chains and conversions.
