/*
 * Filters two real rows with one complex FFT: the rows are mirrored past their ends into a padded
 * buffer, transformed, multiplied bin by bin and transformed back. The workspace holds the
 * twiddles and the scratch buffer, which each call overwrites, so concurrent calls need a
 * workspace each. Filters must be made for a workspace of the same size and sample rate.
 */
#include "cli/demo/row_filter.h"

#include <cmath>
#include <utility>

namespace {

constexpr double pi = 3.141592653589793;

// In-place radix-2 FFT of a power-of-two length with the twiddles `w` (e^{-2 pi i k / n}, k < n / 2);
// `inverse` conjugates them and divides.
void fft(std::vector<row_cplx> &a, const std::vector<row_cplx> &w, bool inverse)
{
    const size_t n = a.size();
    // Puts the samples in bit-reversed order, j being i reversed. With n = 8, i = 1 gives j = 4
    // and swaps; i = 4 gives j = 1 and is skipped, or the swap would be undone.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // The butterflies on plain doubles: the products as std::complex forms them (without its checks
    // for infinities, which cost more than the arithmetic).
    double *z = reinterpret_cast<double *>(a.data());
    const double sign = inverse ? -1.0 : 1.0;
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t stride = n / len, half = len / 2;
        for (size_t k = 0; k < half; ++k) {
            const double tr = w[k * stride].real(), ti = sign * w[k * stride].imag();
            for (size_t i = k; i < n; i += len) {
                double *u = z + 2 * i, *v = z + 2 * (i + half);
                const double vr = v[0] * tr - v[1] * ti, vi = v[0] * ti + v[1] * tr;
                const double ur = u[0], ui = u[1];
                u[0] = ur + vr, u[1] = ui + vi;
                v[0] = ur - vr, v[1] = ui - vi;
            }
        }
    }
    if (inverse)
        for (row_cplx &v : a)
            v /= static_cast<double>(n);
}

// Reflects an index without repeating the end sample: for n = 5 the period is 8, so -1 gives 1 and
// 5 gives 3. A single sample would make the period 0.
int32_t mirror(int64_t i, int32_t n)
{
    if (n == 1)
        return 0;
    const int64_t period = 2 * (int64_t{n} - 1);
    i %= period;
    if (i < 0)
        i += period;
    return static_cast<int32_t>(i < n ? i : period - i);
}

} // namespace

row_workspace make_row_workspace(int32_t width, double sample_mhz)
{
    row_workspace ws;
    ws.width = width;
    ws.sample_mhz = sample_mhz;
    ws.size = 64;
    // A width of 720 needs 1696, so the size is 2048 and the pad 664 on either side, which keeps
    // the transform's wrap-around away from the row.
    while (ws.size < 2 * static_cast<size_t>(width) + 256)
        ws.size <<= 1;
    ws.pad = (ws.size - static_cast<size_t>(width)) / 2;
    ws.buffer.resize(ws.size);
    for (size_t k = 0; k < ws.size / 2; ++k)
        ws.twiddles.push_back(std::polar(1.0, -2.0 * pi * static_cast<double>(k) / static_cast<double>(ws.size)));
    return ws;
}

double falling_edge(double f, double from, double to)
{
    if (f <= from)
        return 1.0;
    if (f >= to)
        return 0.0;
    return 0.5 + 0.5 * std::cos(pi * (f - from) / (to - from));
}

// Both inputs are copied before any output is written, so a row may be filtered in place.
void filter_rows(row_workspace &ws, const row_filter &fx, const double *x, double *y, const row_filter &fu,
                 const double *u, double *v)
{
    const size_t n = ws.size;
    for (size_t i = 0; i < n; ++i) {
        const int32_t at = mirror(static_cast<int64_t>(i) - static_cast<int64_t>(ws.pad), ws.width);
        ws.buffer[i] = row_cplx(x[at], u[at]);
    }
    fft(ws.buffer, ws.twiddles, false);
    // Spectra of the two rows from the joint one: X(k) = (Z(k) + conj Z(-k)) / 2, U(k) = (Z(k) - conj Z(-k)) / 2i.
    std::vector<row_cplx> &z = ws.buffer;
    // Bins k and n - k are computed from each other's old values, so they are handled together. At
    // 0 and n / 2 they coincide.
    for (size_t k = 0; k <= n / 2; ++k) {
        const size_t m = (n - k) % n;
        const row_cplx zk = z[k], zm = z[m];
        const row_cplx xk = 0.5 * (zk + std::conj(zm)), uk = row_cplx(0.0, -0.5) * (zk - std::conj(zm));
        const row_cplx xm = std::conj(xk), um = std::conj(uk);
        z[k] = xk * fx.response[k] + row_cplx(0.0, 1.0) * uk * fu.response[k];
        z[m] = xm * fx.response[m] + row_cplx(0.0, 1.0) * um * fu.response[m];
    }
    fft(ws.buffer, ws.twiddles, true);
    for (int32_t i = 0; i < ws.width; ++i) {
        const row_cplx r = ws.buffer[ws.pad + static_cast<size_t>(i)];
        y[i] = r.real();
        if (v)
            v[i] = r.imag();
    }
}

void filter_row(row_workspace &ws, const row_filter &f, const double *x, double *y)
{
    filter_rows(ws, f, x, y, f, x, nullptr);
}
