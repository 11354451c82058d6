// The vector operations of AVX-512BW with VNNI: those of vec_avx512.h, the multiply-accumulate
// (acc + PMADDWD) done by VPDPWSSD in one instruction, which wraps in 32 bits as the two do. Included
// as vec_avx512.h is. (No include guard, as it.)
#define VEC_AVX512_VNNI 1
#include "simd/x86/vec_avx512.h"
