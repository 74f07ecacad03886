#[display("{:>width$.prec$}", x, width = 5, prec = self.p)] struct Width { x: f64, p: usize }
