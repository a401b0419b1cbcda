/*
 * Reduces an event listing to its content, so that two listings that differ only in presentation
 * compare equal. Leading indentation is stripped, document markers lose everything after "+DOC" or
 * "-DOC", and the flow brackets are dropped from collection starts. The style indicator of each
 * scalar, found after any anchor or tag, becomes ':'.
 */
#include "event_compare.h"

#include <sstream>

namespace {

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

/* In "=VAL &a <tag> 'text" the style indicator follows the properties. */
std::string neutral_scalar(const std::string &line) {
    // Scanning starts just past "=VAL". Each anchor or tag that follows a space is skipped, and
    // the character after the next space is taken as the style. For example, "=VAL &a 'x" becomes
    // "=VAL &a :x". An unterminated tag leaves the line unchanged.
    size_t pos = 4;
    while (pos < line.size() && line[pos] == ' ') {
        size_t next = pos + 1;
        if (next < line.size() && (line[next] == '&' || line[next] == '<')) {
            char close = line[next] == '<' ? '>' : ' ';
            size_t end = line.find(close, next + 1);
            if (end == std::string::npos) return line;
            pos = close == '>' ? end + 1 : end;
            continue;
        }
        std::string out = line;
        if (next < out.size()) out[next] = ':';
        return out;
    }
    return line;
}

}  // namespace

std::string events_without_presentation(const std::string &listing) {
    std::istringstream in(listing);
    std::string line, out;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) line.erase(0, first);
        if (starts_with(line, "+DOC")) line = "+DOC";
        else if (starts_with(line, "-DOC")) line = "-DOC";
        else if (starts_with(line, "+SEQ []")) line.erase(4, 3);
        else if (starts_with(line, "+MAP {}")) line.erase(4, 3);
        else if (starts_with(line, "=VAL")) line = neutral_scalar(line);
        out += line;
        out += '\n';
    }
    return out;
}
