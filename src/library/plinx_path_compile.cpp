/*
 * Path expression compiler: a lexer, a step parser and an operator
 * precedence parser for filter expressions.
 *
 * Everything lands in the fixed record plinx_path_compiled; nothing is
 * allocated. The parser recurses only where the language nests (a filter
 * inside a bracket of an "@" path inside a filter), and that nesting is
 * limited, so the machine stack it uses is bounded whatever the text.
 * Each filter keeps its operator and operand stacks in its own frame, and
 * each "@" path gathers its steps before taking them from the shared pool
 * in one run, so nested filters cannot mix their pieces.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "plinx.h"
#include "plinx_path_internal.h"

namespace plinx_query {
namespace {

// Turns a path text into the steps, filter-expression nodes and "@"-path steps of a
// plinx_path_compiled record. compile clears the record and runs a compiler, which keeps one token
// of lookahead: each parse method starts at the current token and returns with the first token it
// did not use. Top-level steps go to out->steps, filter trees to out->exprs, and the steps of "@"
// paths to out->sub_steps, each with a fixed limit. Step names and string literals point into the
// caller's text rather than into copies. The first failure sets out->error and its byte offset,
// and later failures leave both unchanged.
enum token_kind {
    T_END,
    T_SLASH,
    T_DIVIDE,
    T_DOT,
    T_DOTDOT,
    T_STAR,
    T_STARSTAR,
    T_LBRACKET,
    T_RBRACKET,
    T_LPAREN,
    T_RPAREN,
    T_COLON,
    T_QUESTION,
    T_AT,
    T_OR,
    T_AND,
    T_NOT,
    T_EQ,
    T_NE,
    T_LT,
    T_LE,
    T_GT,
    T_GE,
    T_PLUS,
    T_MINUS,
    T_NAME,
    T_TRUE,
    T_FALSE,
    T_NULL,
    T_INT,
    T_FLOAT,
    T_STRING,
    T_ERROR
};

// One lexed token. The value fields hold data only for the kinds that use them, and start is the
// offset that error reports.
struct token {
    token_kind kind;
    size_t start;        /* offset of the token's first byte */
    const char *text;    /* names, numbers: the token; strings: between the quotes */
    size_t len;
    int64_t int_value;
    double float_value;
    const char *message; /* error tokens */
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Names may contain digits and "-" after their first character, so "a-1" and "x-y" each lex as one
// name, not as a subtraction.
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-'; }

/* A negated integer, saturated: -INT64_MIN has no 64-bit value. */
int64_t negate_saturated(int64_t v) { return v == INT64_MIN ? INT64_MAX : -v; }

// An entry on a filter's operator stack. It is an infix operator with its binding strength, a
// prefix operator (strength 100, applied as soon as its operand is complete), or an
// opening-parenthesis marker that stops reductions.
struct operator_entry {
    plinx_path_op op;
    int strength;
    bool prefix;
    bool paren;
};

/* The pending operators and finished operands of one filter expression. */
struct expr_stacks {
    // Both stacks hold at most PLINX_PATH_MAX_STACK entries; push_operand and push_operator report
    // overflow as "expression too complex".
    operator_entry ops[PLINX_PATH_MAX_STACK];
    uint32_t op_count = 0;
    const plinx_path_expr *operands[PLINX_PATH_MAX_STACK];
    uint32_t operand_count = 0;
};

/* The steps of one "@" path while it is read. */
struct step_list {
    plinx_path_step steps[PLINX_PATH_MAX_STEPS];
    uint32_t count = 0;
};

// Holds the lexer cursor and the single current token tok_. Every parse method returns false once
// a failure has occurred, and the failure is then passed straight up to run.
class compiler {
  public:
    // The text need not be NUL-terminated, because the lexer never reads at or past len.
    compiler(const char *text, size_t len, plinx_path_compiled *out) : text_(text), end_(len), out_(out) {}

    // The first token is read before parsing starts. A failure that recorded no message, such as a
    // full node pool, is reported as "parse error" at the token where parsing stopped.
    bool run() {
        next();
        if (!parse_top_level()) {
            if (!out_->error) error("parse error");
            return false;
        }
        return true;
    }

  private:
    const char *text_;
    size_t cursor_ = 0;
    size_t end_;
    plinx_path_compiled *out_;
    token tok_{};
    // While true, "/" lexes as division rather than as a step separator; it is set only inside
    // filter expressions.
    bool filter_mode_ = false;
    // Counts the filters currently open; it is capped at PLINX_PATH_MAX_NESTING to bound
    // recursion.
    uint32_t nesting_ = 0;

    /* ------------------------------------------------------------ errors */

    /* Records the first failure at the current token; an error token
     * reports the lexer's own message. */
    bool error(const char *message) {
        // Only the first failure is kept, so the false values returned up through the callers do
        // not overwrite the cause.
        if (!out_->error) {
            out_->error = tok_.kind == T_ERROR ? tok_.message : message;
            // Offsets above UINT32_MAX are clamped to fit the 32-bit field.
            out_->error_offset = (uint32_t)(tok_.start > UINT32_MAX ? UINT32_MAX : tok_.start);
        }
        return false;
    }

    /* ------------------------------------------------------------- lexer */

    char peek(size_t k = 0) const { return cursor_ + k < end_ ? text_[cursor_ + k] : '\0'; }

    // The token text points into the source, and the cursor moves past the token.
    void set(token_kind kind, size_t len) {
        tok_.kind = kind;
        tok_.text = text_ + cursor_;
        tok_.len = len;
        cursor_ += len;
    }

    // An error token still consumes its bytes; error() later reports this message instead of the
    // parser's own.
    void set_error(const char *message, size_t len) {
        set(T_ERROR, len);
        tok_.message = message;
    }

    /* One or two characters: the long form when the second matches. */
    void pick(char second, token_kind two, token_kind one) {
        // For example "<=" gives T_LE and a lone "<" gives T_LT; "!=" gives T_NE and a lone "!"
        // gives T_NOT.
        if (peek(1) == second)
            set(two, 2);
        else
            set(one, 1);
    }

    // Only spaces and tabs are skipped. At the end of the text a zero-length T_END is produced,
    // and again on every later call.
    void next() {
        while (peek() == ' ' || peek() == '\t') cursor_++;
        tok_ = token{};
        tok_.start = cursor_;
        if (cursor_ >= end_) return set(T_END, 0);
        char c = peek();
        switch (c) {
        // Inside a filter "/" divides, so "@.a/2" there is a division; outside a filter it
        // separates steps.
        case '/': return set(filter_mode_ ? T_DIVIDE : T_SLASH, 1);
        case '.': return pick('.', T_DOTDOT, T_DOT);
        case '*': return pick('*', T_STARSTAR, T_STAR);
        case '[': return set(T_LBRACKET, 1);
        case ']': return set(T_RBRACKET, 1);
        case '(': return set(T_LPAREN, 1);
        case ')': return set(T_RPAREN, 1);
        case ':': return set(T_COLON, 1);
        case '?': return set(T_QUESTION, 1);
        case '@': return set(T_AT, 1);
        case '+': return set(T_PLUS, 1);
        case '<': return pick('=', T_LE, T_LT);
        case '>': return pick('=', T_GE, T_GT);
        case '!': return pick('=', T_NE, T_NOT);
        // "|", "&" and "=" are valid only when doubled; a single one becomes a one-byte error
        // token.
        case '|': return peek(1) == '|' ? set(T_OR, 2) : set_error("expected ||", 1);
        case '&': return peek(1) == '&' ? set(T_AND, 2) : set_error("expected &&", 1);
        case '=': return peek(1) == '=' ? set(T_EQ, 2) : set_error("expected ==", 1);
        case '\'':
        case '"': return lex_string(c);
        default: break;
        }
        // A minus followed directly by a digit starts a number, so "-3" is a single negative
        // integer token, while "- 3" is T_MINUS followed by 3.
        if (c == '-' && !is_digit(peek(1))) return set(T_MINUS, 1);
        if (c == '-' || is_digit(c)) return lex_number();
        if (is_name_start(c)) return lex_name();
        set_error("unexpected character", 1);
    }

    // The words "true", "false" and "null" become literal tokens instead of names.
    void lex_name() {
        size_t n = 1;
        while (is_name_char(peek(n))) n++;
        std::string_view word(text_ + cursor_, n);
        token_kind kind = word == "true" ? T_TRUE : word == "false" ? T_FALSE : word == "null" ? T_NULL : T_NAME;
        set(kind, n);
    }

    /* The raw bytes between the quotes. A backslash hides the character
     * after it; in single quotes two quotes stand for one. A string that
     * is never closed runs to the end of the text. */
    void lex_string(char quote) {
        // Scanning starts after the opening quote, and i ends on the closing quote or at end_.
        size_t i = cursor_ + 1;
        while (i < end_) {
            char c = text_[i];
            if (c == '\\') {
                // A backslash that is the last byte stops the scan at end_ instead of stepping
                // past it.
                i = i + 2 <= end_ ? i + 2 : end_;
            } else if (c == quote && quote == '\'' && i + 1 < end_ && text_[i + 1] == '\'') {
                // The doubled quote is skipped as a pair, so 'it''s' is one token whose text keeps
                // both quotes.
                i += 2;
            } else if (c == quote) {
                break;
            } else {
                i++;
            }
        }
        size_t body = cursor_ + 1;
        // Without a closing quote, close is 0: the body runs to the end of the text and the cursor
        // stops at end_.
        size_t close = i < end_ ? 1 : 0;
        // tok_.start was set by next() at the opening quote, so an error at this token points
        // there.
        tok_.kind = T_STRING;
        tok_.text = text_ + body;
        tok_.len = i - body;
        cursor_ = i + close;
    }

    // Counts the consecutive digits starting k bytes past the cursor; the result is zero when
    // there are none.
    size_t digits_at(size_t k) const {
        size_t n = 0;
        while (is_digit(peek(k + n))) n++;
        return n;
    }

    /* An integer, or a float when a fraction or an exponent follows. The
     * float's text is read by the library's float reader, so the value is
     * the correctly rounded one. */
    void lex_number() {
        // The sign is counted in n but skipped when the magnitude is read.
        size_t n = peek() == '-' ? 1 : 0;
        size_t whole_start = n;
        n += digits_at(n);
        bool is_float = false;
        // A dot makes the number a float even without fraction digits, so "1." is a float.
        if (peek(n) == '.') {
            is_float = true;
            n += 1 + digits_at(n + 1);
        }
        // An "e" counts only when at least one digit follows its optional sign; in "2e" or "2e+"
        // the number ends before the "e".
        if (peek(n) == 'e' || peek(n) == 'E') {
            size_t sign = (peek(n + 1) == '+' || peek(n + 1) == '-') ? 1 : 0;
            size_t exponent = digits_at(n + 1 + sign);
            if (exponent) {
                is_float = true;
                n += 1 + sign + exponent;
            }
        }
        const char *start = text_ + cursor_;
        if (is_float) return finish_float(start, n);
        const char *digits = start + whole_start;
        bool overflow = false;
        uint64_t magnitude = plinx_parse_u64_n(&digits, start + n, &overflow);
        bool negative = whole_start == 1;
        // A negative value may reach 2^63, since INT64_MIN has no positive counterpart.
        const uint64_t limit = (uint64_t)INT64_MAX + (negative ? 1 : 0);
        // Out-of-range values saturate: "99999999999999999999" gives INT64_MAX and
        // "-9223372036854775809" gives INT64_MIN.
        if (overflow || magnitude > limit) magnitude = limit;
        // A magnitude of 2^63 maps straight to INT64_MIN, because negating it as an int64_t would
        // overflow.
        tok_.int_value = negative ? (magnitude == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)magnitude)
                                  : (int64_t)magnitude;
        set(T_INT, n);
    }

    void finish_float(const char *start, size_t n) {
        // The copy gives the float reader a NUL-terminated text that ends with the token. The
        // reader must consume all n bytes, otherwise the whole span becomes an error token.
        std::string copy(start, n);
        double value = 0;
        const char *stop = nullptr;
        if (!plinx_str_to_f64(copy.c_str(), &stop, &value) || stop != copy.c_str() + n)
            return set_error("exponent overflow", n);
        tok_.float_value = value;
        set(T_FLOAT, n);
    }

    /* ------------------------------------------------------------- steps */

    static plinx_path_step make_step(uint32_t kind) {
        // The step is value-initialised, so any field its kind does not use stays zero.
        plinx_path_step s{};
        s.kind = kind;
        return s;
    }

    // The name points into the source. T_INT tokens keep their digits as text, so "a/0" gives the
    // key "0".
    static plinx_path_step name_step(uint32_t kind, const token &t) {
        plinx_path_step s = make_step(kind);
        s.name = t.text;
        s.name_len = (uint32_t)t.len;
        return s;
    }

    // Top-level steps share one fixed array of PLINX_PATH_MAX_STEPS entries.
    bool add_top_step(const plinx_path_step &step) {
        if (out_->step_count == PLINX_PATH_MAX_STEPS) return error("too many steps");
        out_->steps[out_->step_count++] = step;
        return true;
    }

    // A leading "/" marks the path absolute. An empty text, or "/" alone, compiles to zero steps,
    // and only T_END may follow the last step.
    bool parse_top_level() {
        if (tok_.kind == T_SLASH) {
            out_->absolute = true;
            next();
        }
        // A leading "]" or ")" skips the loop and is then rejected as an unexpected token.
        bool no_steps = tok_.kind == T_END || tok_.kind == T_RBRACKET || tok_.kind == T_RPAREN;
        while (!no_steps) {
            if (!parse_step_with_brackets()) return false;
            // Steps are separated by "/"; any other token ends the step list.
            if (tok_.kind != T_SLASH) break;
            next();
        }
        if (tok_.kind != T_END) return error("unexpected token");
        return true;
    }

    /* A primary step and the bracket steps after it, each a step of its own. */
    bool parse_step_with_brackets() {
        // For example "a[0][1:2]" gives three top-level steps: key a, index 0 and a slice.
        plinx_path_step step;
        // A path may also begin with a bracket, as in "[0]/a".
        if (tok_.kind == T_LBRACKET) {
            if (!parse_bracket(&step)) return false;
        } else if (!parse_primary(&step)) {
            return false;
        }
        if (!add_top_step(step)) return false;
        while (tok_.kind == T_LBRACKET) {
            if (!parse_bracket(&step) || !add_top_step(step)) return false;
        }
        return true;
    }

    // "." is self, ".." is parent, "**" is descendants, and a name, integer or string is a key;
    // "*name" is an anchor and a lone "*" means all children.
    bool parse_primary(plinx_path_step *step) {
        switch (tok_.kind) {
        case T_DOT: *step = make_step(PLINX_STEP_SELF); break;
        case T_DOTDOT: *step = make_step(PLINX_STEP_PARENT); break;
        case T_STARSTAR: *step = make_step(PLINX_STEP_DESCENDANTS); break;
        case T_NAME:
        case T_INT:
        case T_STRING: *step = name_step(PLINX_STEP_KEY, tok_); break;
        case T_STAR:
            next();
            // A name after "*", even with spaces between them, makes an anchor step with that
            // name.
            if (tok_.kind == T_NAME) {
                *step = name_step(PLINX_STEP_ANCHOR, tok_);
                break;
            }
            *step = make_step(PLINX_STEP_CHILDREN);
            return true; /* the token after "*" is already read */
        default: return error("expected step");
        }
        next();
        return true;
    }

    /* An integer, optionally written as "-" and an integer. */
    bool parse_signed_int(int64_t *value) {
        // A spaced minus negates the integer that follows, saturating: "- -9223372036854775808"
        // gives INT64_MAX.
        bool negate = tok_.kind == T_MINUS;
        if (negate) next();
        if (tok_.kind != T_INT) return error("expected integer");
        *value = negate ? negate_saturated(tok_.int_value) : tok_.int_value;
        next();
        return true;
    }

    // T_MINUS counts as the start of an integer, so "[- 1]" is read as an index.
    bool at_int() const { return tok_.kind == T_INT || tok_.kind == T_MINUS; }

    bool expect_close() {
        if (tok_.kind != T_RBRACKET) return error("unexpected token");
        next();
        return true;
    }

    /* "[" is the current token. */
    bool parse_bracket(plinx_path_step *step) {
        // After "[" the accepted forms are "[*]", "[?expr]", "[n]", and slices "[a:b:c]" in which
        // each part is optional.
        next();
        if (tok_.kind == T_STAR) {
            next();
            *step = make_step(PLINX_STEP_CHILDREN);
            return expect_close();
        }
        if (tok_.kind == T_QUESTION) return parse_filter_step(step);
        if (!at_int() && tok_.kind != T_COLON) return error("expected index, slice, or filter");
        *step = make_step(PLINX_STEP_INDEX);
        // For example "[2:]" sets first to 2 and the START flag only, while "[:5]" has no start
        // and receives second = 5 in parse_slice_rest.
        bool has_start = at_int();
        if (has_start && !parse_signed_int(&step->first)) return false;
        if (tok_.kind != T_COLON) return expect_close();
        // The index step becomes a slice once a colon follows. Bounds that were not given stay
        // zero, and only the flags tell which ones were present.
        step->kind = PLINX_STEP_SLICE;
        step->slice_flags = has_start ? PLINX_SLICE_START : 0;
        return parse_slice_rest(step);
    }

    /* After an optional start, at the first ":". */
    bool parse_slice_rest(plinx_path_step *step) {
        next();
        if (at_int()) {
            if (!parse_signed_int(&step->second)) return false;
            step->slice_flags |= PLINX_SLICE_END;
        }
        // The second colon is optional: "[1:2]" has no step part, and "[::]" sets no flags at all.
        if (tok_.kind == T_COLON) {
            next();
            if (at_int()) {
                if (!parse_signed_int(&step->third)) return false;
                step->slice_flags |= PLINX_SLICE_STEP;
            }
        }
        return expect_close();
    }

    /* "?" is the current token. Filter mode is restored, not switched off,
     * when the filter ends: a filter may sit inside another. */
    bool parse_filter_step(plinx_path_step *step) {
        // This limit bounds the recursion filter, "@" path, bracket, filter, and so on.
        if (nesting_ == PLINX_PATH_MAX_NESTING) return error("expression too complex");
        nesting_++;
        bool outer_mode = filter_mode_;
        filter_mode_ = true;
        next();
        const plinx_path_expr *root = nullptr;
        bool ok = parse_expression(&root);
        // Mode and depth are put back before ok is tested, so both are restored on success and on
        // failure.
        filter_mode_ = outer_mode;
        nesting_--;
        if (!ok) return false;
        *step = make_step(PLINX_STEP_FILTER);
        step->filter = root;
        // The expression must be followed by "]"; a ")" left over from the expression fails here.
        return expect_close();
    }

    /* ------------------------------------------------------- expressions */

    plinx_path_expr *new_expr(uint32_t kind) {
        // The node pool is fixed in size. When it is full this returns nullptr without a message,
        // which surfaces as "parse error".
        if (out_->expr_count == PLINX_PATH_MAX_EXPR_NODES) return nullptr;
        plinx_path_expr *e = &out_->exprs[out_->expr_count++];
        *e = plinx_path_expr{};
        e->kind = kind;
        return e;
    }

    // A higher strength binds tighter: || is 1, && is 2, == and != are 3, comparisons 4, + and -
    // 5, * and / 6. "*" is always T_STAR, while "/" is T_DIVIDE only in filter mode.
    static bool infix_operator(token_kind kind, plinx_path_op *op, int *strength) {
        switch (kind) {
        case T_OR: *op = PLINX_OP_OR, *strength = 1; return true;
        case T_AND: *op = PLINX_OP_AND, *strength = 2; return true;
        case T_EQ: *op = PLINX_OP_EQ, *strength = 3; return true;
        case T_NE: *op = PLINX_OP_NE, *strength = 3; return true;
        case T_LT: *op = PLINX_OP_LT, *strength = 4; return true;
        case T_LE: *op = PLINX_OP_LE, *strength = 4; return true;
        case T_GT: *op = PLINX_OP_GT, *strength = 4; return true;
        case T_GE: *op = PLINX_OP_GE, *strength = 4; return true;
        case T_PLUS: *op = PLINX_OP_ADD, *strength = 5; return true;
        case T_MINUS: *op = PLINX_OP_SUB, *strength = 5; return true;
        case T_STAR: *op = PLINX_OP_MUL, *strength = 6; return true;
        case T_DIVIDE: *op = PLINX_OP_DIV, *strength = 6; return true;
        default: return false;
        }
    }

    bool push_operand(expr_stacks *st, const plinx_path_expr *e) {
        if (st->operand_count == PLINX_PATH_MAX_STACK) return error("expression too complex");
        st->operands[st->operand_count++] = e;
        return true;
    }

    /* Applies the operator on top of the stack to its operands. */
    bool reduce_top(expr_stacks *st) {
        // The operator is popped before the operands are checked; a shortage returns false without
        // a message.
        operator_entry top = st->ops[--st->op_count];
        uint32_t needed = top.prefix ? 1 : 2;
        if (st->operand_count < needed) return false;
        plinx_path_expr *e = new_expr(top.prefix ? PLINX_EXPR_PREFIX : PLINX_EXPR_INFIX);
        if (!e) return false;
        e->op = top.op;
        if (top.prefix) {
            e->left = st->operands[st->operand_count - 1];
        } else {
            // The top operand is the right side and the one beneath it the left: for "8 - 3" the
            // stack holds 8 then 3, giving SUB(8, 3).
            e->right = st->operands[st->operand_count - 1];
            e->left = st->operands[st->operand_count - 2];
        }
        st->operand_count -= needed;
        // The new node replaces its operands, so an infix reduction shrinks the operand stack by
        // one and a prefix reduction keeps its size.
        st->operands[st->operand_count++] = e;
        return true;
    }

    // Prefix operators apply as soon as their operand is complete, so "- @.x * 2" negates @.x
    // before multiplying. The loop stops at a parenthesis marker, because markers are not
    // prefixes.
    bool reduce_prefixes(expr_stacks *st) {
        while (st->op_count && st->ops[st->op_count - 1].prefix)
            if (!reduce_top(st)) return false;
        return true;
    }

    /* Reduces infix operators down to the nearest parenthesis marker
     * (or the bottom) while they bind at least as tightly as strength. */
    bool reduce_infix(expr_stacks *st, int strength) {
        while (st->op_count) {
            const operator_entry &top = st->ops[st->op_count - 1];
            // Equal strength also reduces, which makes binary operators left-associative: "10 - 4
            // - 3" becomes SUB(SUB(10, 4), 3).
            if (top.paren || top.strength < strength) break;
            if (!reduce_top(st)) return false;
        }
        return true;
    }

    bool push_operator(expr_stacks *st, const operator_entry &entry) {
        if (st->op_count == PLINX_PATH_MAX_STACK) return error("expression too complex");
        st->ops[st->op_count++] = entry;
        return true;
    }

    /* Prefix operators and opening parentheses before an operand. */
    bool parse_prefixes(expr_stacks *st, uint32_t *open_parens) {
        // "!(-(" pushes NOT, a marker, NEG and a marker in that order, and each marker adds one to
        // open_parens.
        for (;;) {
            operator_entry entry{};
            if (tok_.kind == T_LPAREN) {
                entry.paren = true;
                (*open_parens)++;
            } else if (tok_.kind == T_MINUS || tok_.kind == T_NOT) {
                entry.op = tok_.kind == T_MINUS ? PLINX_OP_NEG : PLINX_OP_NOT;
                entry.strength = 100;
                entry.prefix = true;
            } else {
                return true;
            }
            if (!push_operator(st, entry)) return false;
            next();
        }
    }

    /* Closing parentheses after an operand. */
    bool parse_closers(expr_stacks *st, uint32_t *open_parens) {
        // Only parentheses opened in this expression are closed here; any further ")" stays
        // current for the caller.
        while (tok_.kind == T_RPAREN && *open_parens) {
            // Strength 0 reduces every infix operator down to the marker.
            if (!reduce_infix(st, 0)) return false;
            if (!st->op_count || !st->ops[st->op_count - 1].paren) return false;
            st->op_count--;
            (*open_parens)--;
            // Once the marker is gone, prefixes waiting outside it apply: in "!(@.a || @.b)" the
            // NOT covers the whole group.
            if (!reduce_prefixes(st)) return false;
            next();
        }
        return true;
    }

    // Each round reads prefixes, an operand, closers and then an infix operator, and the loop ends
    // at the first token that is no infix operator. For "1 + 2 * 3", "*" finds the weaker "+" and
    // is stacked above it, so the final reduction builds MUL(2, 3) and then ADD(1, MUL).
    bool parse_expression(const plinx_path_expr **root) {
        expr_stacks st;
        uint32_t open_parens = 0;
        for (;;) {
            if (!parse_prefixes(&st, &open_parens)) return false;
            const plinx_path_expr *operand = nullptr;
            if (!parse_operand(&operand) || !push_operand(&st, operand)) return false;
            if (!reduce_prefixes(&st) || !parse_closers(&st, &open_parens)) return false;
            plinx_path_op op;
            int strength;
            if (!infix_operator(tok_.kind, &op, &strength)) break;
            if (!reduce_infix(&st, strength)) return false;
            if (!push_operator(&st, operator_entry{op, strength, false, false})) return false;
            next();
        }
        if (open_parens) return error("unclosed parenthesis");
        if (!reduce_infix(&st, 0)) return false;
        // Exactly one finished tree must remain.
        if (st.op_count || st.operand_count != 1) return error("invalid expression");
        *root = st.operands[0];
        return true;
    }

    // Each literal becomes one zeroed node, and a string literal keeps pointing at its raw text in
    // the source.
    bool parse_operand(const plinx_path_expr **out) {
        plinx_path_expr *e = nullptr;
        switch (tok_.kind) {
        // An "@" path reads its own tokens and returns already past them, so no next() follows.
        case T_AT: return parse_relative_path(out);
        case T_INT:
            if ((e = new_expr(PLINX_EXPR_INT))) e->int_value = tok_.int_value;
            break;
        case T_FLOAT:
            if ((e = new_expr(PLINX_EXPR_FLOAT))) e->float_value = tok_.float_value;
            break;
        case T_STRING:
            if ((e = new_expr(PLINX_EXPR_STR))) {
                e->text = tok_.text;
                e->text_len = (uint32_t)tok_.len;
            }
            break;
        case T_TRUE:
        case T_FALSE:
            if ((e = new_expr(PLINX_EXPR_BOOL))) e->bool_value = tok_.kind == T_TRUE;
            break;
        case T_NULL: e = new_expr(PLINX_EXPR_NULL); break;
        default: return error("expected expression");
        }
        if (!e) return false;
        *out = e;
        next();
        return true;
    }

    /* "@" then ".name", ".'string'" and bracket segments. The steps are
     * gathered here and then placed in the pool together, after any
     * steps that filters inside them took. */
    bool parse_relative_path(const plinx_path_expr **out) {
        step_list list;
        next();
        for (;;) {
            plinx_path_step step;
            if (tok_.kind == T_DOT) {
                next();
                // A dot before a bracket is skipped, so "@.[0]" is the same as "@[0]".
                if (tok_.kind == T_LBRACKET) continue;
                // After a dot only a name or a quoted string is accepted as a key; "@" alone gives
                // a path with zero steps.
                if (tok_.kind != T_NAME && tok_.kind != T_STRING) return error("expected path step");
                step = name_step(PLINX_STEP_KEY, tok_);
                next();
            } else if (tok_.kind == T_LBRACKET) {
                if (!parse_bracket(&step)) return false;
            } else {
                break;
            }
            if (list.count == PLINX_PATH_MAX_STEPS) return error("too many steps");
            list.steps[list.count++] = step;
        }
        // The pool's capacity is checked before the node is made; exceeding it fails without a
        // message.
        if (out_->sub_step_count + list.count > PLINX_PATH_MAX_SUB_STEPS) return false;
        plinx_path_expr *e = new_expr(PLINX_EXPR_PATH);
        if (!e) return false;
        // The pool is a fixed array inside the record, so this pointer stays valid as later paths
        // add steps.
        e->steps = &out_->sub_steps[out_->sub_step_count];
        e->step_count = list.count;
        memcpy(&out_->sub_steps[out_->sub_step_count], list.steps, list.count * sizeof(plinx_path_step));
        out_->sub_step_count += list.count;
        *out = e;
        return true;
    }
};

} // namespace

// Clears the whole record, so counts, flags and error all start at zero; out must not be null.
// Step names and string literals point into text, which must stay alive while out is used. On
// failure it returns false with out->error set.
bool compile(const char *text, size_t len, plinx_path_compiled *out) {
    memset(out, 0, sizeof *out);
    compiler c(text, len, out);
    return c.run();
}

} // namespace plinx_query
