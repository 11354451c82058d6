#include "cli/stream/stream_output.h"

#include <cerrno>

#include "cli/platform/exit_codes.h"
#include "cli/platform/memory.h"
#include "cli/platform/shell_word.h"
#include "cli/platform/signals.h"

void stream_output::discard()
{
    master.reset();
    if (owns_fd)
        platform::close_file(fd);
    fd = -1;
    owns_fd = false;
    file.discard();
}

namespace {

int fail(const stream_output &o, const std::string &what, std::ostream &err)
{
    err << "velmadra2: " << o.name << ": " << what << "\n";
    return exit_failure;
}

// Why a file cannot be made in `folder`, naming the folder: it is missing, it is no folder, or the
// system's words for what else is wrong (no permission, a read-only disk).
std::string cannot_create_in_folder(const std::string &folder, int e)
{
    const std::string named = folder == "." ? "the current folder" : "the folder " + platform::shell_word(folder);
    platform::file_status st;
    const bool found = platform::status_of_path(folder, st) == 0;
    if (!found && e == ENOENT)
        return "cannot write it: " + named + " does not exist";
    if (found && !st.directory)
        return "cannot write it: " + platform::shell_word(folder) + " is not a folder";
    return "cannot write in " + named + ": " + platform::error_text(e);
}

} // namespace

std::string look_at_output(stream_output &o, const std::string &output, const platform::file_status &input,
                           const std::string &input_name)
{
    o.to_stdout = output.empty() || output == "-";
    o.name = o.to_stdout ? std::string("standard output") : output;
    o.path = output;
    if (o.to_stdout) {
        o.exists = platform::status_of(platform::standard_output, o.st) == 0;
    } else {
        // Write through a symbolic link into the file it names, leaving the link itself.
        o.path = platform::through_link(output);
        o.exists = platform::status_of_path(o.path, o.st) == 0;
        if (o.exists && o.st.directory)
            return "is a directory";
    }
    // The output may not be the input (the same file, also through links).
    if (o.exists && platform::same_regular_file(input, o.st))
        return "is the same file as the input " + input_name +
               "; refusing to overwrite it (write to another file, then rename)";
    return {};
}

std::string open_stream_output(stream_output &o)
{
    if (o.to_stdout) {
        o.fd = platform::standard_output;
    } else if (o.exists && !o.st.regular) {
        if (const int e = platform::open_for_writing(o.path, o.fd))
            return "cannot open: " + platform::error_text(e);
        o.owns_fd = true;
    } else {
        if (const int e = o.file.create(o.path)) {
            if (e == ENAMETOOLONG)
                return "the name is too long";
            return cannot_create_in_folder(platform::folder_of(o.path), e);
        }
        o.fd = o.file.fd();
    }
    platform::widen_pipe(o.fd);
    return {};
}

int output_interrupted(stream_output &o)
{
    o.discard();
    return exit_after_signal(platform::stop_signal());
}

int output_write_failed(stream_output &o, int e, std::ostream &err)
{
    if (platform::stop_signal())
        return output_interrupted(o);
    // A master's encoder or muxer that refused says what it refused.
    const std::string refused = e == EIO && o.master ? master_error(*o.master) : std::string();
    o.discard();
    if (e == EPIPE)
        return exit_broken_pipe;
    return fail(o, refused.empty() ? "cannot write: " + platform::error_text(e) : refused, err);
}

int commit_stream_output(stream_output &o, std::ostream &err)
{
    if (!o.file.active())
        return -1;
    o.fd = -1;
    if (const int e = o.file.sync_and_close())
        return output_write_failed(o, e, err);
    if (const int e = o.file.rename_into_place()) {
        if (e == EINTR && platform::stop_signal())
            return output_interrupted(o);
        return fail(o, "cannot replace it: " + platform::error_text(e), err);
    }
    return -1;
}
