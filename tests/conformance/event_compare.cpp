#include "event_compare.h"

#include <vector>

namespace {

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

bool is_style_indicator(char c) {
    return c == ':' || c == '\'' || c == '"' || c == '|' || c == '>';
}

/* Two scalar lines that differ at most in one style indicator: the first
 * difference must be an indicator on both sides, after a space, and the
 * rest must be equal. */
bool same_scalar_line(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) i++;
    if (i == a.size()) return true;
    if (i == 0 || a[i - 1] != ' ' || !is_style_indicator(a[i]) || !is_style_indicator(b[i]))
        return false;
    return a.compare(i + 1, std::string::npos, b, i + 1, std::string::npos) == 0;
}

std::vector<std::string> lines_of(const std::string &listing) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        lines.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string neutral_line(std::string line) {
    size_t first = line.find_first_not_of(' ');
    line.erase(0, first == std::string::npos ? line.size() : first);
    if (starts_with(line, "+DOC")) return "+DOC";
    if (starts_with(line, "-DOC")) return "-DOC";
    if (starts_with(line, "+SEQ []") || starts_with(line, "+MAP {}")) line.erase(4, 3);
    return line;
}

}  // namespace

std::string events_without_presentation(const std::string &listing) {
    std::string out;
    for (const std::string &line : lines_of(listing)) {
        out += neutral_line(line);
        out += '\n';
    }
    return out;
}

bool same_content(const std::string &a, const std::string &b) {
    std::vector<std::string> left = lines_of(events_without_presentation(a));
    std::vector<std::string> right = lines_of(events_without_presentation(b));
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); i++) {
        if (left[i] == right[i]) continue;
        if (!starts_with(left[i], "=VAL") || !same_scalar_line(left[i], right[i])) return false;
    }
    return true;
}

namespace {

/* The first position where two lines differ (the size when they are
 * equal up to the shorter one's end). */
size_t first_difference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    return i;
}

bool beyond_ascii(const std::string &s, size_t from) {
    for (size_t i = from; i < s.size(); i++)
        if ((unsigned char)s[i] >= 0x80) return true;
    return false;
}

} // namespace

bool same_content_styles_kept(const std::string &expected, const std::string &got) {
    std::vector<std::string> left = lines_of(events_without_presentation(expected));
    std::vector<std::string> right = lines_of(events_without_presentation(got));
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); i++) {
        if (left[i] == right[i]) continue;
        if (!starts_with(left[i], "=VAL") || !same_scalar_line(left[i], right[i])) return false;
        size_t at = first_difference(left[i], right[i]);
        if (right[i][at] != '"' || !beyond_ascii(left[i], at + 1)) return false;
    }
    return true;
}
