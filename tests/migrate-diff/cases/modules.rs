// Each item, with the conversions of the variants marked `#[from]`.
use super::inner::Outer;

fn number(text: &str) -> Result<u8, Syntax> {
    Ok(text.parse::<u8>()?)
}

fn manual() -> Manual {
    Manual {
        source: "-".parse::<u8>().unwrap_err(),
        backtrace: "not a trace".into(),
    }
}

pub fn samples() -> Vec<Box<dyn std::error::Error + 'static>> {
    vec![
        Box::new(manual()),
        Box::new(Syntax::Expected {
            r#type: "ident",
            found: '}',
            at: 12,
        }),
        Box::new(Syntax::Token("let".into())),
        Box::new(number("300").unwrap_err()),
        Box::new(Outer::Syntax {
            line: 4,
            syntax: number("x").unwrap_err(),
        }),
        Box::new(Outer::from(manual())),
        Box::new(Outer::Padded("ab".into())),
    ]
}
