// Helpers over the vector operations of simd/x86/vec_*.h, shared by the kernel sources; included
// inside the including namespace after one of those headers. (No include guard, as they; a file
// that instantiates kernels for one instruction set has one such namespace, so a macro keeps a
// second inclusion there from repeating the helpers.)
#ifndef VELMADRA2_VEC_COMMON
#define VELMADRA2_VEC_COMMON

// A word pair (lo, hi) repeated in every 32-bit lane: the multiplier of one PMADDWD.
VEC_FN vec word_pair(int32_t lo, int32_t hi)
{
    return v_set1_32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffff)));
}

#endif
