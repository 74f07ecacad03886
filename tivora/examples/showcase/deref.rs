//! `Deref` and `DerefMut`: a struct that behaves like one of its fields.

use tivora::{Deref, DerefMut};

/// A newtype dereferences to its only field.
#[derive(Deref, DerefMut)]
struct Playlist(Vec<&'static str>);

/// The marked field is the target; the others are plain data.
#[derive(Deref)]
struct Reading {
    #[deref]
    celsius: f64,
    station: &'static str,
}

/// `forward`: dereferences through the box to what it holds.
#[derive(Deref, DerefMut)]
#[deref(forward)]
#[deref_mut(forward)]
struct Buffer(Box<[u8]>);

pub fn show() {
    super::section("Deref / DerefMut");

    let mut playlist = Playlist(vec!["intro"]);
    playlist.push("outro");
    println!(
        "Playlist: len() = {}, first() = {:?}",
        playlist.len(),
        playlist.first()
    );

    let reading = Reading {
        celsius: 21.5,
        station: "roof",
    };
    println!(
        "Reading at {}: *reading = {}, round() = {}",
        reading.station,
        *reading,
        reading.round()
    );

    let mut buffer = Buffer(vec![1, 2, 3].into_boxed_slice());
    buffer.reverse();
    let bytes: &[u8] = &buffer;
    println!("Buffer: after reverse() through DerefMut = {bytes:?}");
}
