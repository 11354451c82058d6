/*
 * Binds the demo's single option to the caller's struct, which must stay in place until the parse
 * is over, and hands the parsed folder to run_demo, whose return value becomes the exit code.
 */
#include "cli/commands/demo_command.h"

#include "cli/demo/demo.h"

CLI::App *add_demo_command(CLI::App &app, demo_command_values &v)
{
    CLI::App *demo = app.add_subcommand(
        "demo", "Show what the filter does: makes a synthetic NTSC capture, degrades it, filters it, and writes "
                "the clips, before/after pictures, vectorscopes and the chroma error before and after.");
    // Without --out the string keeps its initial value from demo_command_values, so the default
    // named in this text must change together with that one.
    demo->add_option("--out", v.out, "Folder for the demo's files, created when missing (default: velmadra2-demo).")
        ->type_name("DIR");
    demo->footer("Example:\n  velmadra2 demo --out /tmp/demo    (then look at /tmp/demo/compare.png and scopes.png)");
    return demo;
}

int run_demo_command(const demo_command_values &v, const std::string &program, std::ostream &out, std::ostream &err)
{
    return run_demo(v.out, program, out, err);
}
