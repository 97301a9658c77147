// Closes a block of stand-in declarations opened by standin_begin.h.
#pragma pop_macro("KX_API")
