// The one translation unit that compiles rapidyaml's single header. Built
// with -O2 -DNDEBUG, and with parse errors thrown as exceptions instead of
// ending the process (see bench/CMakeLists.txt).
#define RYML_SINGLE_HDR_DEFINE_NOW
#include "ryml_all.hpp"

#include "rapidyaml_peer.h"

#include <exception>

namespace rapidyaml_peer {

namespace {

bool failed(const char *what, std::string &err) {
    err = std::string("rapidyaml error: ") + what;
    return false;
}

} // namespace

bool parse_fresh(const char *data, size_t size, size_t *nodes, std::string &err) {
    try {
        ryml::Tree tree = ryml::parse_in_arena(ryml::csubstr(data, size));
        *nodes = static_cast<size_t>(tree.size());
        return true;
    } catch (const std::exception &e) {
        return failed(e.what(), err);
    } catch (...) {
        return failed("unknown exception", err);
    }
}

struct reused {
    ryml::EventHandlerTree handler;
    ryml::Parser parser{&handler};
    ryml::Tree tree;
};

reused *reused_new() {
    try {
        return new reused();
    } catch (...) {
        return nullptr;
    }
}

bool reused_parse(reused *r, const char *data, size_t size, size_t *nodes, std::string &err) {
    try {
        r->tree.clear();
        r->tree.clear_arena();
        ryml::parse_in_arena(&r->parser, ryml::csubstr(data, size), &r->tree);
        *nodes = static_cast<size_t>(r->tree.size());
        return true;
    } catch (const std::exception &e) {
        return failed(e.what(), err);
    } catch (...) {
        return failed("unknown exception", err);
    }
}

void reused_free(reused *r) { delete r; }

} // namespace rapidyaml_peer
