// rapidyaml as a benchmark peer, behind a small interface so that its
// single header is compiled in one unit only (rapidyaml_peer.cpp).
#ifndef PLINX_BENCH_RAPIDYAML_PEER_H
#define PLINX_BENCH_RAPIDYAML_PEER_H

#include <cstddef>
#include <string>

namespace rapidyaml_peer {

// A fresh tree per parse: ryml::parse_in_arena(text), which copies the text
// into the new tree's arena; the tree is freed before returning. *nodes is
// the tree's node count.
bool parse_fresh(const char *data, size_t size, size_t *nodes, std::string &err);

// One parser and one tree kept across parses: each parse clears the tree
// and its arena and parses into the memory they already hold.
struct reused;
reused *reused_new();
bool reused_parse(reused *r, const char *data, size_t size, size_t *nodes, std::string &err);
void reused_free(reused *r);

} // namespace rapidyaml_peer

#endif
