// The plinx command-line tool: the pieces its units share.
//
// Every command goes the same road for each of its inputs: read the input
// whole (input.cpp), parse it into a stream, let the command render the
// stream into a FileOutput, then write that output, or report the one
// failure of that input (output.cpp). A command is one row of the command
// table (commands.cpp): its name, help, options and its render function.
#ifndef PLINX_CLI_H
#define PLINX_CLI_H

#include "plinx.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plinx_cli {

// ------------------------------------------------------------ failures

// What went wrong with one input. A line of 0 means no position: the
// report is then "NAME: message" instead of "NAME:LINE:COLUMN: message".
struct Failure {
    std::string message;
    uint32_t line = 0;
    uint32_t column = 0;
};

// ------------------------------------------------------------ input

// The name standard input goes by in messages.
extern const char *const kStdinName;

// One input, read whole or mapped, as the parser gets it: a leading UTF-8
// byte order mark is already skipped. Owns its memory.
class Input {
public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();

    std::string name;           // for messages: the path, or kStdinName
    const char *data = nullptr; // never null once loaded, even when empty
    size_t size = 0;

    void *map = nullptr; // a mapping of map_len bytes, or null
    size_t map_len = 0;
    char *heap = nullptr; // a malloc'ed buffer, or null
};

// Reads the file at `path` ("-": standard input) into `in`. False with the
// reason in `failure` when it cannot be read, is too large for the
// library, or holds a NUL byte (which would silently end the text).
bool load_input(const std::string &path, Input &in, Failure &failure);

// ------------------------------------------------------------ output

// The complete output of one input, kept until the input succeeded: the
// library's buffers are held as they are (no copy), small texts are
// gathered in strings.
class FileOutput {
public:
    FileOutput() = default;
    FileOutput(const FileOutput &) = delete;
    FileOutput &operator=(const FileOutput &) = delete;
    ~FileOutput();

    // Takes ownership of a malloc'ed buffer of len bytes.
    void add_owned(char *text, size_t len);
    void add(const char *text, size_t len);
    void add(const std::string &text) { add(text.data(), text.size()); }
    // The last byte written so far, or -1 when nothing was.
    int last_byte() const;
    // Adds a line feed unless the output is empty or ends with one.
    void end_line();

    struct Piece {
        char *owned = nullptr; // malloc'ed, or null: the text is in `copy`
        size_t len = 0;
        std::string copy;
        const char *data() const { return owned ? owned : copy.data(); }
    };
    const std::vector<Piece> &pieces() const { return pieces_; }

private:
    std::vector<Piece> pieces_;
};

// Standard output, written in large blocks. Pieces of a size worth a call
// of their own go straight out; small ones are gathered first.
class Stdout {
public:
    ~Stdout();
    void write(const FileOutput &out);
    // Writes whatever is gathered; false (with errno's text kept) when the
    // output could not be written.
    bool flush();
    bool failed() const { return failed_; }
    const std::string &error() const { return error_; }

private:
    void write_raw(const char *p, size_t n);
    std::vector<char> buf_;
    bool failed_ = false;
    std::string error_;
};

// Reports the failure of one input on standard error, as
// "NAME:LINE:COLUMN: message" or "NAME: message".
void report(const std::string &name, const Failure &failure);

// ------------------------------------------------------------ options

// Int takes a whole number in [min, max]; Word one of `words` (a null-
// terminated list), stored as its index.
enum class OptionKind { Flag, Int, Word };

enum OptionId {
    OPT_INDENT,
    OPT_FLOW,
    OPT_KEEP_COMMENTS,
    OPT_DUPLICATE_KEYS,
    OPT_OUTPUT,
    OPT_COMPACT,
    OPT_FIRST,
};

struct OptionSpec {
    OptionId id;
    const char *name;       // long name, with its dashes: "--indent"
    OptionKind kind;
    const char *value_name; // for the help: "N"; null for flags
    int min, max;           // range of an Int option
    const char *help;
    const char *short_name = nullptr;        // "-o", or null
    const char *const *words = nullptr;      // the values of a Word option
};

enum OutputFormat { OUTPUT_YAML = 0, OUTPUT_JSON = 1 };

// Every option value of every command; each command reads its own.
struct Settings {
    int indent = -1; // -1: the command's default
    bool flow = false;
    bool keep_comments = false;
    bool duplicate_keys = false;
    int output = OUTPUT_YAML;
    bool compact = false;
    bool first = false;
    std::string expression; // the path of a command that takes one

    // Matches written so far over all inputs. The one piece of a run's
    // state that renders share: a query's exit status and the document
    // separators between its matches depend on it.
    mutable uint64_t matches = 0;
};

// ------------------------------------------------------------ commands

// Renders one parsed input into `out`; false with `failure` filled when
// it cannot. Nothing in `out` is written when it fails.
using RenderFn = bool (*)(const Settings &settings, const Input &in, const plinx_stream &stream,
                          FileOutput &out, Failure &failure);

struct Command {
    const char *name;
    const char *summary;     // one line for the tool's help
    const char *usage;       // "json [OPTIONS] [FILE...]"
    const char *description; // paragraph(s) of the command's help
    std::vector<OptionSpec> options;
    int max_inputs; // -1: any number
    RenderFn render;
    // The first word that is not an option is an expression, not an
    // input, and the run fails (status 1) when nothing matched.
    bool takes_expression = false;
};

// The query command's render: the matches of settings.expression in
// every document of the input.
bool render_query(const Settings &settings, const Input &in, const plinx_stream &stream, FileOutput &out,
                  Failure &failure);

const std::vector<Command> &commands();
const Command *find_command(const std::string &name);

// Parses `args` (the words after the command name) into settings and
// input paths. False with a message for a usage error; `help` is set when
// --help was among them.
bool parse_arguments(const Command &cmd, const std::vector<std::string> &args, Settings &settings,
                     std::vector<std::string> &inputs, bool &help, std::string &error);

// The help text of one command.
std::string command_help(const Command &cmd);

// Mapping keys that occur twice in one mapping of a document, compared by
// decoded text. True when the stream has one: `failure` then describes the
// duplicate whose second occurrence comes first (in the first document
// that has any), at that occurrence; also true, saying so, when memory ran
// out. False when every key is unique.
bool find_duplicate_key(const plinx_stream &stream, Failure &failure);

} // namespace plinx_cli

#endif
