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

/* The listed value holds a character beyond printable ASCII: a byte of
 * 0x80 or more, or an escape other than those of line feed, tab and
 * backslash (the listing escapes every other control character). */
bool beyond_printable_ascii(const std::string &s, size_t from) {
    for (size_t i = from; i < s.size(); i++) {
        if ((unsigned char)s[i] >= 0x80) return true;
        if (s[i] != '\\' || i + 1 >= s.size()) continue;
        char e = s[++i];
        if (e != 'n' && e != 't' && e != '\\') return true;
    }
    return false;
}

/* Listed plain text that no line of a block can hold plain: it starts
 * with a document marker, which ends the document at the start of a line,
 * and ends with ":", which an explicit key ("? ...") would read as its
 * value indicator. */
bool marker_text_ending_in_colon(const std::string &s, size_t from) {
    std::string text = s.substr(from);
    if (!starts_with(text, "---") && !starts_with(text, "...")) return false;
    bool blank_after = text.size() == 3 || text[3] == ' ' || text.compare(3, 2, "\\t") == 0;
    return blank_after && text.back() == ':';
}

/* Whether each line of a listing stands inside a flow collection. */
std::vector<bool> inside_flow(const std::vector<std::string> &lines) {
    std::vector<bool> inside(lines.size(), false);
    std::vector<bool> open; // flow or not, per open collection
    size_t flow_depth = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        size_t first = l.find_first_not_of(' ');
        std::string line = first == std::string::npos ? std::string() : l.substr(first);
        inside[i] = flow_depth > 0;
        if (starts_with(line, "+SEQ") || starts_with(line, "+MAP")) {
            bool flow = starts_with(line, "+SEQ []") || starts_with(line, "+MAP {}");
            open.push_back(flow);
            if (flow) flow_depth++;
        } else if ((starts_with(line, "-SEQ") || starts_with(line, "-MAP")) && !open.empty()) {
            if (open.back()) flow_depth--;
            open.pop_back();
        }
    }
    return inside;
}

} // namespace

bool same_content_styles_kept(const std::string &expected, const std::string &got) {
    std::vector<std::string> left = lines_of(events_without_presentation(expected));
    std::vector<std::string> right = lines_of(events_without_presentation(got));
    std::vector<bool> in_flow = inside_flow(lines_of(expected));
    if (left.size() != right.size() || in_flow.size() != left.size()) return false;
    for (size_t i = 0; i < left.size(); i++) {
        if (left[i] == right[i]) continue;
        if (!starts_with(left[i], "=VAL") || !same_scalar_line(left[i], right[i])) return false;
        size_t at = first_difference(left[i], right[i]);
        char was = left[i][at], now = right[i][at];
        if (now == '"' && beyond_printable_ascii(left[i], at + 1)) continue;
        /* plain text that only a flow collection can hold plain */
        if (was == ':' && (now == '\'' || now == '"') && in_flow[i]) continue;
        /* plain text that no key at the start of a line can hold plain */
        if (was == ':' && (now == '\'' || now == '"') && marker_text_ending_in_colon(left[i], at + 1)) continue;
        return false;
    }
    return true;
}
