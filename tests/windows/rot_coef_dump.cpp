// Prints the rotation coefficient block of every phase from -360 to 360 degrees (past the slider
// at both ends), UV off and on, one line each: built by both the Linux and the Windows build, whose
// maths libraries differ, so that a test can hold the two lists equal.
#include <cstdint>
#include <cstdio>

#include "stages/rotate.h"

int main()
{
    for (int32_t uv = 0; uv <= 1; ++uv)
        for (int32_t phase = -360; phase <= 360; ++phase) {
            int16_t coef[8];
            build_rot_coef(coef, uv, phase);
            std::printf("uv %d phase %d:", uv, phase);
            for (const int16_t c : coef)
                std::printf(" %d", c);
            std::printf("\n");
        }
    return 0;
}
