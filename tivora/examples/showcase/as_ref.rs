//! `AsRef`: lending out fields by shared reference.

use tivora::AsRef;

/// Every field gets an impl for its own type, except the skipped one.
#[derive(AsRef)]
struct Account {
    owner: String,
    balance: i64,
    #[as_ref(skip)]
    pin: u16,
}

/// Only the marked fields, and one of them also as `str`.
#[derive(AsRef)]
struct Article {
    #[as_ref(str, String)]
    title: String,
    #[as_ref]
    words: Vec<String>,
    draft: bool,
}

/// `forward`: whatever the field can be viewed as, the struct can too.
#[derive(AsRef)]
#[as_ref(forward)]
struct FilePath(std::path::PathBuf);

/// A generic field: the impl is bounded by the field's own conversion.
#[derive(AsRef)]
struct Tagged<T> {
    #[as_ref(forward)]
    value: T,
    tag: &'static str,
}

/// Accepts anything that can be viewed as a `str`.
fn shout(text: impl AsRef<str>) -> String {
    text.as_ref().to_uppercase()
}

pub fn show() {
    super::section("AsRef");

    let account = Account {
        owner: "ann".to_owned(),
        balance: -12,
        pin: 1234,
    };
    let owner: &String = account.as_ref();
    let balance: &i64 = account.as_ref();
    println!(
        "Account: as_ref::<String>() = {owner:?}, as_ref::<i64>() = {balance} (pin {} has none)",
        account.pin
    );

    let article = Article {
        title: "Derives in C++".to_owned(),
        words: vec!["derive".to_owned(), "engine".to_owned()],
        draft: true,
    };
    let words: &Vec<String> = article.as_ref();
    println!(
        "Article: shout(&article) = {:?}, as_ref::<Vec<String>>() = {words:?}, draft = {}",
        shout(&article),
        article.draft
    );

    let path = FilePath("notes/today.txt".into());
    let os: &std::ffi::OsStr = path.as_ref();
    let std_path: &std::path::Path = path.as_ref();
    println!(
        "FilePath: as_ref::<OsStr>() = {os:?}, extension = {:?}",
        std_path.extension()
    );

    let tagged = Tagged {
        value: "hello".to_owned(),
        tag: "greeting",
    };
    let bytes: &[u8] = tagged.as_ref();
    println!(
        "Tagged<String> ({}): as_ref::<[u8]>() = {bytes:?}, shout = {:?}",
        tagged.tag,
        shout(&tagged)
    );
}
