// Real photographs for the estimator's bench: the camera pictures Debian's python3-skimage carries
// (astronaut, coffee, chelsea, motorcycle_left, rocket, hubble_deep_field, retina, ...) or any
// picture file, read through ffmpeg as a short panned clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/pictures/picture.h"

// The folder of python3-skimage's pictures, from the package's own list of files (no Python
// version in it). Returns "" or why it cannot be found.
std::string photograph_folder(std::string &folder);

// The file of a picture: a name in python3-skimage's folder (with or without its .png or .jpg), or
// a path (anything with a '/'). Returns "" or why there is none.
std::string photograph_path(const std::string &name, std::string &path);

// `frames` frames of `width` x `height` from the picture at `path` through ffmpeg: scaled with
// Lanczos to cover the frame and the pan, cropped about the centre, the crop moving `pan` pixels to
// the right from one frame to the next (a camera panning); BT.601 4:2:2, studio range. Returns "" or what went wrong.
std::string read_photograph(const std::string &path, int32_t width, int32_t height, int32_t frames, int32_t pan,
                            std::vector<picture422> &out);
