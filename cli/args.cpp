// Command-line arguments of one command: options anywhere before "--",
// every other word an input path ("-" is standard input).
#include "cli.h"

#include <cstdlib>

namespace plinx_cli {

namespace {

// Matches either the long name with its dashes ("--indent") or the short one ("-o"). The first row
// that matches wins, and null comes back for any word this command's rows do not hold, so an
// option of another command is unknown here.
const OptionSpec *find_option(const Command &cmd, const std::string &name) {
    for (const OptionSpec &o : cmd.options)
        if (name == o.name || (o.short_name && name == o.short_name)) return &o;
    return nullptr;
}

// Only plain decimal digits pass: no sign, no space, no empty text, so "-1" and "+3" are refused
// before strtol sees them. At most nine digits keeps the number below a billion, inside long and
// int, so strtol cannot overflow; a ten-character text is refused even when it reads "0000000001".
bool parse_int(const std::string &text, int min, int max, int &out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

// Flags ignore `value`. A Word option gets the index of its matched word, and an Int option the
// range-checked number.
void apply(Settings &s, const OptionSpec &o, int value) {
    switch (o.id) {
    // A repeated option overwrites: the last --indent or --output given wins, while a flag once
    // set stays set.
    case OPT_INDENT: s.indent = value; break;
    case OPT_FLOW: s.flow = true; break;
    case OPT_KEEP_COMMENTS: s.keep_comments = true; break;
    case OPT_DUPLICATE_KEYS: s.duplicate_keys = true; break;
    case OPT_OUTPUT: s.output = value; break;
    case OPT_COMPACT: s.compact = true; break;
    case OPT_FIRST: s.first = true; break;
    }
}

// One option word (and the next word, when it takes its value from
// there). False with a message when the option is not right.
bool take_option(const Command &cmd, const std::vector<std::string> &args, size_t &i, Settings &settings,
                 std::string &error) {
    const std::string &word = args[i];
    // The name ends at the first '=': "--indent=4" gives the name "--indent" and the value "4",
    // and "-o=json" is split the same way through the short name.
    size_t eq = word.find('=');
    std::string name = word.substr(0, eq);
    const OptionSpec *o = find_option(cmd, name);
    if (!o) {
        error = "unknown option '" + name + "' for '" + cmd.name + "'";
        return false;
    }
    // A flag accepts no "=value", so "--flow=1" is a usage error.
    if (o->kind == OptionKind::Flag) {
        if (eq != std::string::npos) {
            error = "option '" + name + "' takes no value";
            return false;
        }
        apply(settings, *o, 1);
        return true;
    }
    std::string value;
    if (eq != std::string::npos) {
        value = word.substr(eq + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        error = "option '" + name + "' needs a value";
        return false;
    }
    int n = 0;
    if (o->kind == OptionKind::Word) {
        std::string choices;
        // `words` must end with a null pointer. The stored value is the word's position, so for
        // --output "yaml" gives 0 and "json" 1, matching OUTPUT_YAML and OUTPUT_JSON. `choices` is
        // complete only when no word matched, the one case where it is used.
        for (int k = 0; o->words[k]; ++k) {
            if (value == o->words[k]) {
                apply(settings, *o, k);
                return true;
            }
            choices += std::string(k ? ", " : "") + "'" + o->words[k] + "'";
        }
        error = "option '" + name + "' must be one of " + choices + ", not '" + value + "'";
        return false;
    }
    if (!parse_int(value, o->min, o->max, n)) {
        error = "option '" + name + "' must be a whole number from " + std::to_string(o->min) + " to " +
                std::to_string(o->max) + ", not '" + value + "'";
        return false;
    }
    apply(settings, *o, n);
    return true;
}

} // namespace

bool parse_arguments(const Command &cmd, const std::vector<std::string> &args, Settings &settings,
                     std::vector<std::string> &inputs, bool &help, std::string &error) {
    bool options_end = false;
    bool have_expression = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // An empty word and a lone "-" (standard input) are values, not options, and after "--"
        // every word is one, so "query -- -x f" takes "-x" as the expression.
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            // Only the first such word becomes the expression, and only for a command that takes
            // one; every later word is an input path.
            if (cmd.takes_expression && !have_expression) {
                settings.expression = a;
                have_expression = true;
            } else {
                inputs.push_back(a);
            }
        } else if (a == "--") {
            options_end = true;
        } else if (a == "-h" || a == "--help") {
            help = true;
        } else if (!take_option(cmd, args, i, settings, error)) {
            return false;
        }
    }
    // Once help was asked for, a missing expression or too many inputs is not reported.
    if (help) return true;
    if (cmd.takes_expression && !have_expression) {
        error = std::string("'") + cmd.name + "' needs an expression";
        return false;
    }
    // No path means standard input. This "-" counts toward max_inputs, so a command of one input
    // accepts an empty list.
    if (inputs.empty()) inputs.push_back("-");
    if (cmd.max_inputs >= 0 && inputs.size() > static_cast<size_t>(cmd.max_inputs)) {
        error = std::string("'") + cmd.name + "' reads one input, not " + std::to_string(inputs.size());
        return false;
    }
    return true;
}

std::string command_help(const Command &cmd) {
    std::string h = std::string("usage: plinx ") + cmd.usage + "\n\n" + cmd.description + "\n\nOptions:\n";
    // Option names in a column of their own, help texts wrapped beside them.
    const size_t column = 22, width = 79;
    auto line = [&](const std::string &left, const std::string &text) {
        std::string l = "  " + left;
        // Names shorter than the column are padded to 22 characters. A longer one keeps two spaces
        // after it, and its text starts there on the first line only.
        l.resize(l.size() < column ? column : l.size() + 2, ' ');
        size_t at = 0;
        // An empty help text writes no line at all, not even the option's names.
        while (at < text.size()) {
            // `room` is what is left of the 79 columns. For "  --indent N", padded to 22, it is
            // 57. The cut falls at the last space at or before at+57, so the line holds at most 79
            // characters, and `at` then moves past that space so it is dropped.
            size_t room = width - l.size();
            size_t end = text.size();
            if (end - at > room) {
                end = text.rfind(' ', at + room);
                // A word longer than the room has no usable earlier space, so the line runs on to
                // the next space after it, or to the end of the text, and can exceed 79 columns.
                if (end == std::string::npos || end <= at) end = text.find(' ', at + room);
                if (end == std::string::npos) end = text.size();
            }
            h += l + text.substr(at, end - at) + "\n";
            at = end < text.size() ? end + 1 : end;
            // Continuation lines carry no names, only indentation to the text column.
            l.assign(column, ' ');
        }
    };
    for (const OptionSpec &o : cmd.options) {
        // For example "-o, --output FORMAT". Flags have no value_name and show only their names.
        std::string names = o.short_name ? std::string(o.short_name) + ", " + o.name : std::string(o.name);
        line(names + (o.value_name ? std::string(" ") + o.value_name : ""), o.help);
    }
    // -h and --help are in no command's options because parse_arguments handles them itself, so
    // their line is added here, last.
    line("-h, --help", "show this help");
    return h;
}

} // namespace plinx_cli
