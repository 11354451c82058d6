// The page's files (HTML, CSS, JavaScript, icon), compiled into the program from cli/preview/page/.
#pragma once

#include <cstddef>
#include <string_view>

struct page_asset {
    const char *name; // file name, e.g. "page.js"
    const char *type; // its Content-Type
    const unsigned char *data;
    size_t size;
};

// The asset of that file name, or nullptr.
const page_asset *find_page_asset(std::string_view name);
