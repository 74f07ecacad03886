// The entry point of `tivora-expand` as the CMake project builds it; the cargo
// package `tivora-expand` calls `tivora_expand_main` from its own `main`.
extern "C" int tivora_expand_main(int argc, char** argv);

int main(int argc, char** argv) {
  return tivora_expand_main(argc, argv);
}
