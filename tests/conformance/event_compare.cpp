#include "event_compare.h"

namespace {

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

/* In "=VAL &a <tag> 'text" the style indicator follows the properties.
 * Anchors and tags never hold a blank (the reader ends them there), so each
 * property runs to the next space; a tag may itself hold '>' characters. */
std::string neutral_scalar(const std::string &line) {
    size_t pos = 4;
    while (pos + 1 < line.size() && line[pos] == ' ' &&
           (line[pos + 1] == '&' || line[pos + 1] == '<')) {
        size_t end = line.find(' ', pos + 1);
        if (end == std::string::npos) return line;
        pos = end;
    }
    if (pos + 1 >= line.size() || line[pos] != ' ') return line;
    std::string out = line;
    out[pos + 1] = ':';
    return out;
}

std::string neutral_line(std::string line) {
    size_t first = line.find_first_not_of(' ');
    line.erase(0, first == std::string::npos ? line.size() : first);
    if (starts_with(line, "+DOC")) return "+DOC";
    if (starts_with(line, "-DOC")) return "-DOC";
    if (starts_with(line, "+SEQ []") || starts_with(line, "+MAP {}")) line.erase(4, 3);
    else if (starts_with(line, "=VAL")) line = neutral_scalar(line);
    return line;
}

}  // namespace

std::string events_without_presentation(const std::string &listing) {
    std::string out;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        out += neutral_line(listing.substr(start, end - start));
        out += '\n';
        start = end + 1;
    }
    return out;
}
