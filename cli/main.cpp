// plinx: read, convert and check YAML from the shell.
//
//   plinx COMMAND [OPTIONS] [FILE...]
//
// Every input goes the same road: read whole, parse, render, and only then
// write, so a failing input leaves no half-written output. Its failure is
// reported as "FILE:LINE:COLUMN: message" and the other inputs go on.
// Exit status: 0 all inputs succeeded, 1 some failed, 2 usage error.
#include "cli.h"

#include <cstdio>
#include <memory>

namespace plinx_cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct StreamFree {
    void operator()(plinx_stream *s) const { plinx_stream_free(s); }
};
using StreamPtr = std::unique_ptr<plinx_stream, StreamFree>;

std::string tool_help() {
    std::string h = "usage: plinx COMMAND [OPTIONS] [FILE...]\n"
                    "\n"
                    "Reads, converts and checks YAML 1.2 with the plinx library.\n"
                    "\n"
                    "Commands:\n";
    for (const Command &c : commands()) {
        std::string l = std::string("  ") + c.name;
        l.resize(12, ' ');
        h += l + c.summary + "\n";
    }
    h += "\n"
         "A FILE of -, or no FILE, reads standard input. Errors go to standard error\n"
         "as FILE:LINE:COLUMN: message, one per failing input; the other inputs go on.\n"
         "Exit status: 0 when every input succeeded, 1 when one failed, 2 for a usage\n"
         "error.\n"
         "\n"
         "Options:\n"
         "  -h, --help  show this help; after a command, that command's help\n"
         "  --version   show the version\n";
    return h;
}

int usage_error(const std::string &message, const std::string &help_hint) {
    std::fprintf(stderr, "plinx: %s\nTry '%s' for more information.\n", message.c_str(), help_hint.c_str());
    return kExitUsage;
}

void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool parse_input(const Input &in, const Settings &settings, StreamPtr &stream, Failure &failure) {
    plinx_parse_options opts = {};
    opts.keep_comments = settings.keep_comments;
    plinx_error err = {};
    stream.reset(plinx_parse_stream(in.data, in.size, &opts, &err));
    if (stream) return true;
    failure.line = err.span.line;
    failure.column = err.span.column;
    failure.message = err.message[0] ? err.message : plinx_strerror(static_cast<int>(err.code));
    return false;
}

// The road of one input. False when it failed (reported already).
bool run_input(const Command &cmd, const Settings &settings, const std::string &path, Stdout &out) {
    Input in;
    Failure failure;
    FileOutput text;
    bool ok = load_input(path, in, failure);
    if (ok) {
        StreamPtr stream; // freed before the input it borrows
        ok = parse_input(in, settings, stream, failure) && cmd.render(settings, in, *stream, text, failure);
    }
    if (ok) {
        out.write(text);
        return true;
    }
    // What earlier inputs wrote comes before this report.
    out.flush();
    report(in.name, failure);
    return false;
}

int run(const Command &cmd, const Settings &settings, const std::vector<std::string> &inputs) {
    Stdout out;
    bool failed = false;
    for (const std::string &path : inputs) {
        if (!run_input(cmd, settings, path, out)) failed = true;
        if (out.failed()) break;
    }
    if (!out.flush()) {
        std::fprintf(stderr, "plinx: cannot write standard output: %s\n", out.error().c_str());
        return kExitFailed;
    }
    // Like grep, a query that matched nothing fails, so that scripts can
    // test for a value.
    if (cmd.takes_expression && settings.matches == 0) return kExitFailed;
    return failed ? kExitFailed : kExitOk;
}

int tool_main(const std::vector<std::string> &args) {
    if (args.empty()) return usage_error("no command given", "plinx --help");
    const std::string &first = args[0];
    if (first == "-h" || first == "--help") {
        print(tool_help());
        return kExitOk;
    }
    if (first == "--version") {
        print(std::string("plinx ") + plinx_version() + "\n");
        return kExitOk;
    }
    const Command *cmd = find_command(first);
    if (!cmd) {
        std::string what = first[0] == '-' ? "unknown option '" : "unknown command '";
        return usage_error(what + first + "'", "plinx --help");
    }
    Settings settings;
    std::vector<std::string> inputs;
    bool help = false;
    std::string error;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (!parse_arguments(*cmd, rest, settings, inputs, help, error))
        return usage_error(error, std::string("plinx ") + cmd->name + " --help");
    if (help) {
        print(command_help(*cmd));
        return kExitOk;
    }
    if (cmd->takes_expression) {
        uint32_t offset = 0;
        if (const char *why = plinx_path_check(settings.expression.c_str(), &offset))
            return usage_error("cannot compile the expression '" + settings.expression + "' at offset " +
                                   std::to_string(offset) + ": " + why,
                               std::string("plinx ") + cmd->name + " --help");
    }
    return run(*cmd, settings, inputs);
}

} // namespace

} // namespace plinx_cli

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return plinx_cli::tool_main(args);
}
