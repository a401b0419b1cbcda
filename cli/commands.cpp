// The command table: every command of the tool is one row, with its help,
// its options and the function that renders one parsed input.
#include "cli.h"

namespace plinx_cli {

namespace {

// JSON's indent has its own range, 0 to 9, where 0 is compact. The three --indent rows share
// OPT_INDENT and so Settings.indent, but each command checks the value against its own min and max
// and prints its own help.
const OptionSpec kJsonIndent = {OPT_INDENT, "--indent", OptionKind::Int, "N", 0, 9,
                                "put every member on a line of its own, indented by N spaces a level "
                                "(0, the default: compact)"};
// The range comes from the library's emitter limits; render_emit narrows the checked value to
// uint8_t.
const OptionSpec kEmitIndent = {OPT_INDENT, "--indent", OptionKind::Int, "N", PLINX_EMIT_INDENT_MIN,
                                PLINX_EMIT_INDENT_MAX, "indent nested blocks by N spaces (default 2)"};
// Flag rows leave value_name null and min and max at 0; take_option never reads the range of a
// flag.
const OptionSpec kFlow = {OPT_FLOW, "--flow", OptionKind::Flag, nullptr, 0, 0,
                          "write every collection in flow style ([...] and {...})"};
const OptionSpec kKeepComments = {OPT_KEEP_COMMENTS, "--keep-comments", OptionKind::Flag, nullptr, 0, 0,
                                  "keep the comments of the input"};
const OptionSpec kDuplicateKeys = {OPT_DUPLICATE_KEYS, "--duplicate-keys", OptionKind::Flag, nullptr, 0, 0,
                                   "refuse a mapping that holds a key twice"};

// A word's position is the value stored in Settings.output, so this order must stay that of
// OutputFormat. The trailing null ends the list for take_option.
const char *const kOutputWords[] = {"yaml", "json", nullptr};
// min and max are unused by a Word option. The short name and the word list follow help in
// OptionSpec's member order.
const OptionSpec kOutput = {OPT_OUTPUT, "--output", OptionKind::Word, "FORMAT", 0, 0,
                            "write matches as yaml (the default) or json", "-o", kOutputWords};
const OptionSpec kCompact = {OPT_COMPACT, "--compact", OptionKind::Flag, nullptr, 0, 0,
                             "write each match on one line (YAML in flow style, or compact JSON)", "-c"};
const OptionSpec kFirst = {OPT_FIRST, "--first", OptionKind::Flag, nullptr, 0, 0,
                           "write only the first match of each input"};
// Same range as emit's indent, with its own help text, since each command prints the help of its
// own rows.
const OptionSpec kQueryIndent = {OPT_INDENT, "--indent", OptionKind::Int, "N", PLINX_EMIT_INDENT_MIN,
                                 PLINX_EMIT_INDENT_MAX, "indent nested YAML blocks by N spaces (default 2)"};

bool render_json(const Settings &s, const Input &, const plinx_stream &stream, FileOutput &out,
                 Failure &failure) {
    size_t len = 0;
    // A negative indent means unset, which for JSON is 0: one compact line. `out` takes the
    // library's malloc'ed text without a copy, and end_line adds the final line feed unless the
    // text already ends with one.
    char *text = plinx_stream_json(&stream, s.indent < 0 ? 0 : s.indent, &len);
    if (!text) {
        // This failure has no line, so it is reported as "NAME: message".
        failure.message = "cannot write JSON: memory ran out, or aliases would multiply the output "
                          "far beyond the size of the input";
        return false;
    }
    out.add_owned(text, len);
    out.end_line();
    return true;
}

bool render_events(const Settings &, const Input &, const plinx_stream &stream, FileOutput &out,
                   Failure &failure) {
    size_t len = 0;
    // The events text is added as the library wrote it, with no end_line.
    char *text = plinx_stream_events(&stream, 0, &len);
    if (!text) {
        failure.message = "cannot list the events: out of memory";
        return false;
    }
    out.add_owned(text, len);
    return true;
}

// One document with the emitter's options. The markers are those a
// stream needs to read back as the same documents: "---" before every
// document of a stream of several (an empty document would vanish
// without it) and where the input had one or directives, "..." where the
// input had one (a following %YAML line needs it).
bool emit_document(const plinx_doc *doc, bool several, plinx_emit_options opts, FileOutput &out) {
    // A %YAML line is written only for a document whose input had directives and a nonzero major
    // version. An input with "%YAML 1.2" gives "%YAML 1.2\n" here, and because HAS_DIRECTIVES is
    // set the document also starts with "---", which must follow a directive.
    if ((doc->flags & PLINX_DOC_HAS_DIRECTIVES) && doc->version_major != 0)
        out.add("%YAML " + std::to_string(doc->version_major) + "." + std::to_string(doc->version_minor) + "\n");
    // `opts` came by value, so these per-document markers never carry over to the next document.
    opts.explicit_start = several || (doc->flags & (PLINX_DOC_EXPLICIT_START | PLINX_DOC_HAS_DIRECTIVES));
    opts.explicit_end = (doc->flags & PLINX_DOC_EXPLICIT_END) != 0;
    size_t len = 0;
    char *text = plinx_emit(doc, &opts, &len);
    // No message here: render_emit writes it, with the document's number.
    if (!text) return false;
    out.add_owned(text, len);
    out.end_line();
    return true;
}

bool render_emit(const Settings &s, const Input &, const plinx_stream &stream, FileOutput &out,
                 Failure &failure) {
    // Unset (-1) means 2. The library's whole-stream writer serves the case where every option is
    // its own layout: indent 2, no flow and no comments. An explicit --indent 2 takes the same
    // path.
    int indent = s.indent < 0 ? 2 : s.indent;
    if (indent == 2 && !s.flow && !s.keep_comments) {
        // The layout of the library's stream writer, which also decides
        // the markers and directive lines each document needs.
        size_t len = 0;
        char *text = plinx_stream_emit(&stream, &len);
        if (!text) {
            failure.message = "cannot write YAML: out of memory";
            return false;
        }
        out.add_owned(text, len);
        return true;
    }
    // Zeroed, so every field not set below keeps the value 0, including explicit_start and
    // explicit_end, which emit_document sets for each document.
    plinx_emit_options opts = {};
    opts.indent = static_cast<uint8_t>(indent);
    opts.width = 80;
    opts.keep_comments = s.keep_comments;
    opts.flow_style = s.flow ? PLINX_EMIT_FLOW : 0;
    // A stream of no documents adds nothing here. With more than one document, each starts with
    // "---".
    for (uint32_t i = 0; i < stream.count; ++i) {
        if (!emit_document(stream.docs[i], stream.count > 1, opts, out)) {
            // `i + 1` numbers the documents from 1 in the message.
            failure.message = "cannot write YAML of document " + std::to_string(i + 1) + ": out of memory";
            return false;
        }
    }
    return true;
}

bool render_dump(const Settings &, const Input &, const plinx_stream &stream, FileOutput &out,
                 Failure &failure) {
    size_t len = 0;
    // dump has no options: the whole stream goes through the library's writer, and its text is
    // added as it is, with no end_line.
    char *text = plinx_stream_dump(&stream, &len);
    if (!text) {
        failure.message = "cannot write YAML: out of memory";
        return false;
    }
    out.add_owned(text, len);
    return true;
}

bool render_check(const Settings &s, const Input &, const plinx_stream &stream, FileOutput &,
                  Failure &failure) {
    // check writes nothing to `out`. Without --duplicate-keys it always succeeds. With it,
    // find_duplicate_key returning true fails the input, and `failure` then holds either the
    // duplicate's position and message or an out-of-memory message.
    return !(s.duplicate_keys && find_duplicate_key(stream, failure));
}

} // namespace

const std::vector<Command> &commands() {
    // Built once, on the first call, as a function-local static, so pointers into it from
    // find_command stay valid for the rest of the run. Each row gives name, summary, usage,
    // description, options, max_inputs (-1 any number, 1 one input), render and, for query alone,
    // takes_expression.
    static const std::vector<Command> table = {
        {"json", "write each input as JSON", "json [OPTIONS] [FILE...]",
         "Writes each input as JSON, one line per input unless --indent asks for more.\n"
         "An input of several documents gives an array of them, one of none gives [].\n"
         "Mappings become objects (keys are strings), sequences arrays; plain scalars\n"
         "become null, true, false or numbers by the YAML 1.2 core schema, every other\n"
         "scalar a string. Each alias is written as the value it names.",
         {kJsonIndent}, -1, render_json},
        {"events", "list the parse events of an input", "events [FILE]",
         "Lists the events of the input's documents, one a line, in the notation of the\n"
         "YAML test suite (+STR, +DOC, +MAP, =VAL :text, ...), for conformance debugging.",
         {}, 1, render_events},
        {"emit", "rewrite an input in a regular layout", "emit [OPTIONS] [FILE]",
         "Writes the input's documents again in the emitter's regular layout: block\n"
         "collections indented by a fixed step, scalars in their own style where it\n"
         "reads back, plain where it can.",
         {kEmitIndent, kFlow, kKeepComments}, 1, render_emit},
        {"dump", "rewrite an input with its source styles kept", "dump [FILE]",
         "Writes the input's documents again as they were written: every scalar in its\n"
         "source style (plain, quoted, literal or folded; text beyond ASCII double-quoted\n"
         "with escapes), anchors, tags and document markers kept, every collection in\n"
         "block layout. Comments and directive lines are left out.",
         {}, 1, render_dump},
        {"check", "validate inputs; print nothing for good ones", "check [OPTIONS] [FILE...]",
         "Reads each input and reports each one that is not valid YAML; prints nothing\n"
         "for good inputs.",
         {kDuplicateKeys}, -1, render_check},
        {"query", "print the values a path selects", "query [OPTIONS] EXPR [FILE...]",
         "Evaluates the path expression EXPR on every document of each input and writes\n"
         "each match: as YAML, matches after the first starting a new document (---),\n"
         "so that the output reads as a stream of them; as JSON, one value after\n"
         "another. Matches come in document order, each once; aliases inside a match\n"
         "are written as the values they name.\n"
         "\n"
         "Paths: a leading / starts at the root; steps are keys (name, integer or\n"
         "quoted string), * (items or values), ** (a node and everything below it),\n"
         ".. (parent), [i] and [start:end:step] (items, negative from the end),\n"
         "[?filter] (items or values for which it holds: @.key > 1 && @.name != \"x\").\n"
         "Examples: /jobs/*/runs-on   **/image   /services[?@.replicas > 1]   /items[-1]\n"
         "\n"
         "Exit status: 0 when something matched, 1 when nothing did or an input failed\n"
         "(its message on standard error tells which), 2 for a usage error or an\n"
         "expression that does not compile.",
         {kOutput, kCompact, kFirst, kQueryIndent}, -1, render_query, true},
    };
    return table;
}

const Command *find_command(const std::string &name) {
    // A linear search by exact name; an unknown name gives null. If two rows shared a name, the
    // first would win.
    for (const Command &c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

} // namespace plinx_cli
