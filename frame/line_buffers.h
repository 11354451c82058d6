// The two working line buffers that live from frame to frame, and their allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_records.h"

// Module state of the frame procedure (the host calls one frame at a time).
extern uint8_t *line_a;    // what came from Cr
extern uint8_t *line_b;    // what came from Cb
extern int line_bytes;     // size of each buffer in bytes
extern int cached_width;   // the even width the buffers were made for; -1 before the first

// Bytes of one working buffer for a frame of width w: 4 x (w made even) + 256. Returns 0 for a
// negative width or one whose size does not fit an int.
int line_buffer_size(int w);

// A zero-filled, 16-byte-aligned block of `size` bytes, or null; released by free_line_buffer.
uint8_t *alloc_line_buffer(int size);
void free_line_buffer(uint8_t *p);

// Makes sure both buffers fit a frame of width w. Returns line_bytes, or 0 when they cannot be had
// (negative or oversized width, failed allocation); then both buffers are null and the next call
// tries again.
int ensure_line_buffers(int width);
// Releases both buffers (the host's exit call); the next ensure_line_buffers makes them again.
void release_line_buffers();

// Test seam: replaces the aligned allocation (null restores the real one).
typedef void *(*line_alloc_fn)(size_t size);
void set_line_alloc_for_testing(line_alloc_fn fn);
