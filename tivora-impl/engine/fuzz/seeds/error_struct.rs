struct WithBt<E> { source: E, backtrace: std::backtrace::Backtrace }
