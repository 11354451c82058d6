// Filters along the rows of a composite signal, in floating point: each row runs through an FFT of
// a power-of-two length with mirrored ends around it, multiplied by a response given in MHz at the
// signal's sampling rate. The analog chain's encoder, channel and decoders all filter this way.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

using row_cplx = std::complex<double>;

// The transform's length and buffers for rows of one width.
struct row_workspace {
    int32_t width = 0;
    size_t size = 0, pad = 0;
    double sample_mhz = 13.5;
    std::vector<row_cplx> buffer, twiddles;
};

// A row filter: its response per FFT bin (real impulse response: negative bins conjugate).
struct row_filter {
    std::vector<row_cplx> response;
};

row_workspace make_row_workspace(int32_t width, double sample_mhz);

// The filter whose response at f MHz (f >= 0) is at(f).
template <typename Response>
row_filter make_row_filter(const row_workspace &ws, Response at)
{
    row_filter f;
    f.response.resize(ws.size);
    for (size_t k = 0; k < ws.size; ++k) {
        const bool negative = k > ws.size / 2;
        const double bin = negative ? static_cast<double>(ws.size - k) : static_cast<double>(k);
        const row_cplx h = at(bin * ws.sample_mhz / static_cast<double>(ws.size));
        f.response[k] = negative ? std::conj(h) : h;
    }
    return f;
}

// Raised-cosine edges: 1 below `from`, 0 above `to`.
double falling_edge(double f, double from, double to);

// Filters two rows in one complex transform: x through fx into y, u through fu into v (v may be
// null). Every row has the workspace's width.
void filter_rows(row_workspace &ws, const row_filter &fx, const double *x, double *y, const row_filter &fu,
                 const double *u, double *v);
void filter_row(row_workspace &ws, const row_filter &f, const double *x, double *y);
