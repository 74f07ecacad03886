struct Named<'a, T> where T: ?Sized {
    #[as_ref(str, [u8])] #[as_mut(skip)] name: &'a mut String,
    #[as_ref(forward)] data: Box<T>,
}
