// Opens a block of stand-in declarations (no include guard: it is included once
// per block and closed by standin_end.h). Inside the block KX_API declares a
// function internal to the Linux build: the shared object does not export it,
// and the library's programs and tests reach it through its internal build.
#pragma push_macro("KX_API")
#undef KX_API
#define KX_API
