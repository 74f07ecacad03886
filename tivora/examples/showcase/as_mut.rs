//! `AsMut`: lending out fields by mutable reference.

use tivora::AsMut;

/// The counters of a page, each reachable on its own.
#[derive(AsMut, Debug)]
struct Stats {
    #[as_mut]
    visits: u64,
    #[as_mut([u32])]
    history: Vec<u32>,
    name: &'static str,
}

/// A tuple struct: its single field, both as itself and as a slice.
#[derive(AsMut, Debug)]
#[as_mut([u8], Vec<u8>)]
struct Bytes(Vec<u8>);

/// Fills anything that can be viewed as a mutable byte slice.
fn fill(mut target: impl AsMut<[u8]>, byte: u8) {
    target.as_mut().fill(byte);
}

pub fn show() {
    super::section("AsMut");

    let mut stats = Stats {
        visits: 0,
        history: vec![3, 1, 2],
        name: "home",
    };
    let visits: &mut u64 = stats.as_mut();
    *visits += 1;
    let history: &mut [u32] = stats.as_mut();
    history.sort_unstable();
    println!(
        "Stats of {:?} after one visit and a sorted history: {stats:?}",
        stats.name
    );

    let mut bytes = Bytes(vec![0; 4]);
    fill(&mut bytes, 7);
    let vec: &mut Vec<u8> = bytes.as_mut();
    vec.push(9);
    println!("Bytes after fill(7) and a push: {bytes:?}");
}
