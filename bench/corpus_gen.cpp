// Writes the benchmark corpus: deterministic YAML files made from a fixed
// seed, with no input and no network, so every run measures the same bytes.
//
//   plinx_bench_corpus OUTDIR [--config-mb N] [--records N]
//
// Files written into OUTDIR:
//   ci.yaml             a ~2 KB CI-style configuration
//   config.yaml         a ~20 MB configuration/manifest document
//   records.yaml        a block sequence of 200000 small flat records
//   records_N.yaml      the first N of those records, N = 5000 .. 40000
//
// The text avoids plain scalars that YAML 1.1 and 1.2 read differently
// (yes/no/on/off, leading-zero numbers, sexagesimal numbers, merge keys),
// so that every peer sees the same values and the comparison stays fair.
// Every argument list draws at most once from the generator, because the
// order in which C++ evaluates arguments is unspecified.
// Anchors are few (a library may bound how many it keeps per document);
// aliases to them are many.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// splitmix64: tiny, fast and identical on every platform, unlike the
// standard distributions whose output differs between implementations.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    // Each call adds a fixed increment to the state and then scrambles a copy with xor-shifts and
    // multiplications. The sequence therefore depends only on the seed and on how many calls came
    // before.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough for test data; the modulo bias is irrelevant here.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // below(100) yields 0 to 99, so chance(30) is true for 30 of those 100 values.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // N is deduced from the array type, so the range of the pick follows the list when entries are
    // added or removed.
    template <size_t N> const char *pick(const char *const (&items)[N]) {
        return items[below(static_cast<uint32_t>(N))];
    }

  private:
    uint64_t state_;
};

// config.yaml draws from this seed and the records from kSeed + 1. Changing one generator's draws
// leaves the other file's bytes unchanged.
const uint64_t kSeed = 20240607;

// Lowercase ASCII words that stay strings when written unquoted.
const char *const kWords[] = {
    "alpha",   "bravo",  "cedar",   "delta",   "ember",  "fjord",  "granite", "harbor",
    "island",  "jasper", "kestrel", "lumen",   "meadow", "nimbus", "orchid",  "pylon",
    "quartz",  "raven",  "sierra",  "tundra",  "umber",  "vertex", "willow",  "xenon",
    "yarrow",  "zephyr", "anvil",   "beacon",  "comet",  "dune",   "echo",    "falcon"};
// Non-ASCII UTF-8 text; the generator writes these only inside double quotes.
const char *const kUnicodeWords[] = {"café", "Zürich", "naïve", "東京", "smörgåsbord",
                                     "Ελλάδα", "crème brûlée", "Kraków"};
const char *const kTeams[] = {"platform", "payments", "search", "identity",
                              "storage",  "billing",  "edge",   "data"};
const char *const kStrategies[] = {"rolling", "recreate", "blue-green", "canary"};
const char *const kLevels[] = {"debug", "info", "warn", "error"};
const char *const kGroups[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
const char *const kCities[] = {"Lisbon", "Oslo", "Quito", "Hanoi", "Perth", "Lima", "Accra", "Riga"};

// Anchors run profile_00 to profile_47 and region_00 to region_11. Services draw their alias
// indices below these bounds, so every alias names an anchor that exists.
const int kProfiles = 48;
const int kRegions = 12;

// Output goes through one growing string per file; the files are small
// enough to hold whole, and writing once keeps the generator simple.
class Out {
  public:
    void put(const char *s) { text_ += s; }
    void put(const std::string &s) { text_ += s; }
    // The format attribute lets the compiler check the arguments. Its indices are 2 and 3 because
    // the implicit this is parameter 1.
    void putf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void indent(int n) { text_.append(static_cast<size_t>(n), ' '); }
    size_t size() const { return text_.size(); }
    const std::string &text() const { return text_; }

  private:
    std::string text_;
};

void Out::putf(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would need. A result of 1024 or more appends only
    // the 1023 bytes that fit, and a negative result appends nothing.
    if (n > 0) text_.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

bool write_file(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "plinx_bench_corpus: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs even when fwrite failed. Its result counts because buffered data may be written
    // out only then.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::fprintf(stderr, "plinx_bench_corpus: short write to %s\n", path.c_str());
    return ok;
}

// ---------------------------------------------------------------- ci.yaml

const char kCiConfig[] =
    "# Continuous integration for the widget service.\n"
    "# Runs the checks on every push and pull request, then publishes\n"
    "# the documentation from the main branch.\n"
    "name: ci\n"
    "triggers:\n"
    "  push:\n"
    "    branches: [main, \"release/*\"]\n"
    "  pull_request:\n"
    "    paths-ignore: ['docs/**', '*.md']\n"
    "  schedule:\n"
    "    - cron: '17 3 * * 1'   # Mondays, early\n"
    "env:\n"
    "  R_KEEP_PKG_SOURCE: \"yes\"\n"
    "  MAKEFLAGS: -j2\n"
    "  GREETING: \"build \\\"${{ ci.commit }}\\\"\\tstarted\"\n"
    "defaults: &defaults\n"
    "  runs-on: linux-x64\n"
    "  timeout-minutes: 30\n"
    "  shell: bash\n"
    "jobs:\n"
    "  check:\n"
    "    settings: *defaults\n"
    "    name: ${{ matrix.config.os }} (R ${{ matrix.config.r }})\n"
    "    strategy:\n"
    "      fail-fast: false\n"
    "      matrix:\n"
    "        config:\n"
    "          - {os: linux-x64, r: release}\n"
    "          - {os: linux-x64, r: devel, http-user-agent: release}\n"
    "          - {os: mac-arm64, r: release}\n"
    "          - {os: windows-x64, r: '4.1'}\n"
    "    steps:\n"
    "      - uses: steps/checkout@v4\n"
    "      - uses: steps/setup-r@v2\n"
    "        with:\n"
    "          r-version: ${{ matrix.config.r }}\n"
    "          use-binary-packages: true\n"
    "      - name: Install system dependencies\n"
    "        if: runner.os == 'linux'\n"
    "        run: |\n"
    "          sudo apt-get update\n"
    "          sudo apt-get install -y libyaml-dev cmake\n"
    "      - name: Check\n"
    "        run: >-\n"
    "          Rscript -e 'tools::check_package(args = \"--no-manual\",\n"
    "          error_on = \"warning\")'\n"
    "        env:\n"
    "          _R_CHECK_CRAN_INCOMING_: false\n"
    "      - name: Upload results\n"
    "        if: failure()\n"
    "        uses: steps/upload-artifact@v4\n"
    "        with: {name: check-results, path: check, retention-days: 5}\n"
    "  docs:\n"
    "    settings: *defaults\n"
    "    needs: [check]\n"
    "    if: ci.ref == 'refs/heads/main'\n"
    "    steps:\n"
    "      - uses: steps/checkout@v4\n"
    "      - name: Build site\n"
    "        run: |\n"
    "          Rscript -e 'site::build(new_process = FALSE)'\n"
    "      - name: Deploy\n"
    "        uses: steps/publish-pages@v2\n"
    "        with:\n"
    "          clean: false\n"
    "          branch: pages\n"
    "          folder: docs\n"
    "  coverage:\n"
    "    settings: *defaults\n"
    "    needs: [check]\n"
    "    steps:\n"
    "      - uses: steps/checkout@v4\n"
    "      - name: Measure\n"
    "        run: Rscript -e 'coverage::report(quiet = FALSE, clean = FALSE)'\n"
    "      - name: Keep the report\n"
    "        uses: steps/upload-artifact@v4\n"
    "        with:\n"
    "          name: coverage\n"
    "          path: ${{ runner.temp }}/package\n"
    "notify:\n"
    "  on-failure: [\"dev@widget.example.org\", 'ops@widget.example.org']\n"
    "  on-success: ~\n"
    "  message: 'Build of ''widget'' finished'\n";

// ------------------------------------------------------------ config.yaml

void write_config_header(Out &out) {
    // The empty line inside the folded description becomes a line break in its value.
    out.put("# Fleet manifest: services, their deployment settings and the\n"
            "# shared profiles they refer to. Machine-written, hand-edited.\n"
            "apiVersion: fleet.example.org/v3\n"
            "kind: Manifest\n"
            "metadata:\n"
            "  name: \"fleet-manifest\"\n"
            "  generated: '2024-06-07T12:00:00Z'\n"
            "  description: >\n"
            "    The fleet manifest lists every service with its image,\n"
            "    resources and rollout policy.\n"
            "\n"
            "    Profiles and regions are defined once and referred to by alias.\n"
            "  labels: {owner: platform, tier: production, reviewed: true}\n");
}

void write_profiles(Out &out, Rng &rng) {
    out.put("profiles:\n");
    for (int i = 0; i < kProfiles; ++i) {
        // cpu ranges from 50 to 2000 in steps of 50, and memory from 64 to 2048 in powers of two.
        // Limits double both: cpu 150 with memory 256 gives {cpu: 300m, memory: 512Mi}.
        unsigned cpu = 50u * (1 + rng.below(40));
        unsigned mem = 64u << rng.below(6);
        out.putf("  profile_%02d: &profile_%02d\n", i, i);
        out.putf("    cpu: %um\n", cpu);
        out.putf("    memory: %uMi\n", mem);
        out.putf("    limits: {cpu: %um, memory: %uMi}\n", cpu * 2, mem * 2);
        out.putf("    burst: %s\n", rng.chance(50) ? "true" : "false");
        // The condition is evaluated before the body, so the chance draw always precedes the team
        // draw.
        if (rng.chance(30)) out.putf("    # tuned by %s\n", rng.pick(kTeams));
    }
    out.put("regions:\n");
    for (int i = 0; i < kRegions; ++i) {
        // The three draws go into locals first so their order is fixed; weight ranges from 1.0 to
        // 9.9.
        const char *city = rng.pick(kCities);
        unsigned whole = 1 + rng.below(9);
        unsigned tenth = rng.below(10);
        out.putf("  - &region_%02d {name: region-%02d, city: %s, zones: [a, b, c], weight: %u.%u}\n", i, i, city,
                 whole, tenth);
    }
}

// Joins n words with single spaces; n = 0 gives an empty string.
std::string words(Rng &rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += rng.pick(kWords);
    }
    return s;
}

// One environment entry, in flow or block form, with one of several
// string styles so that every scalar path of a reader gets work.
void write_env_entry(Out &out, Rng &rng, int ind, int k) {
    // below(5) returns 0 to 4, so the default branch handles 4 only.
    switch (rng.below(5)) {
    case 0:
        out.indent(ind);
        out.putf("- {name: VAR_%d, value: %s}\n", k, rng.pick(kWords));
        break;
    case 1: {
        out.indent(ind);
        out.putf("- name: GREETING_%d\n", k);
        out.indent(ind);
        // word is drawn before uword, in separate statements, to keep the draw order fixed.
        const char *word = rng.pick(kWords);
        const char *uword = rng.pick(kUnicodeWords);
        // The C escapes produce a YAML double-quoted scalar with tab, newline, quote, backslash,
        // Unicode and hex escapes for the reader to decode.
        out.putf("  value: \"Hello,\\t%s!\\n\\\"quoted\\\" \\\\ path \\u00e9\\x41 %s\"\n", word, uword);
        break;
    }
    case 2:
        out.indent(ind);
        out.putf("- name: MOTTO_%d\n", k);
        out.indent(ind);
        // Doubled quotes are how a single-quoted YAML scalar holds an apostrophe.
        out.putf("  value: 'it''s %s, isn''t it'\n", words(rng, 2).c_str());
        break;
    case 3:
        out.indent(ind);
        out.putf("- name: SUMMARY_%d   # plain text over two lines\n", k);
        out.indent(ind);
        out.putf("  value: %s\n", words(rng, 4).c_str());
        // The continuation line is indented deeper than the key, so a reader folds it into the
        // same plain scalar, joined by a space.
        out.indent(ind + 4);
        out.putf("%s\n", words(rng, 3).c_str());
        break;
    default:
        out.indent(ind);
        out.putf("- name: LEVEL_%d\n", k);
        out.indent(ind);
        out.putf("  value: %s\n", rng.pick(kLevels));
        break;
    }
}

void write_deploy(Out &out, Rng &rng, int id, int ind) {
    out.indent(ind);
    out.put("deploy:\n");
    out.indent(ind + 2);
    out.put("strategy:\n");
    out.indent(ind + 4);
    out.putf("type: %s\n", rng.pick(kStrategies));
    out.indent(ind + 4);
    out.put("rolling:\n");
    out.indent(ind + 6);
    // %% prints a literal percent sign; max_surge ranges from 5% to 50% in steps of 5.
    out.putf("max_surge: %u%%\n", 5u * (1 + rng.below(10)));
    out.indent(ind + 6);
    out.putf("max_unavailable: %u\n", rng.below(3));
    out.indent(ind + 6);
    out.put("hooks:\n");
    out.indent(ind + 8);
    out.putf("pre: [check, drain, \"notify %s\"]\n", rng.pick(kTeams));
    out.indent(ind + 8);
    out.put("post:\n");
    out.indent(ind + 10);
    // In this literal block the content sits at ind + 12, and the nested exit at ind + 14 keeps
    // its two extra spaces. timeout_s, back at the indentation of script, ends the block.
    out.put("script: |\n");
    out.indent(ind + 12);
    out.put("#!/bin/sh\n");
    out.indent(ind + 12);
    out.putf("echo \"deploying svc-%06d\"\n", id);
    if (rng.chance(50)) {
        out.indent(ind + 12);
        out.put("if [ -f /etc/ready ]; then\n");
        out.indent(ind + 14);
        out.put("exit 0\n");
        out.indent(ind + 12);
        out.put("fi\n");
    }
    out.indent(ind + 12);
    out.put("exit 0\n");
    out.indent(ind + 10);
    unsigned seconds = 10 + rng.below(300);
    unsigned tenth = rng.below(10);
    out.putf("timeout_s: %u.%u\n", seconds, tenth);
    // At ind + 2, health is a sibling of strategy under deploy. port and interval are drawn into
    // locals before the single putf.
    out.indent(ind + 2);
    unsigned port = 8000 + rng.below(1000);
    unsigned interval = 5 + rng.below(55);
    out.putf("health: {path: /healthz, port: %u, interval_s: %u}\n", port, interval);
}

void write_service(Out &out, Rng &rng, int id) {
    // The optional comment is written at the list's indentation, just before the item.
    if (rng.chance(20)) out.putf("  # service %d, owned by %s\n", id, rng.pick(kTeams));
    out.putf("  - name: svc-%06d\n", id);
    // The doubled quotes yield values such as team 'search' once a reader decodes the scalar.
    out.putf("    owner: 'team ''%s'''\n", rng.pick(kTeams));
    // The image's team is drawn separately from the owner's, so the two may differ.
    const char *team = rng.pick(kTeams);
    unsigned major = 1 + rng.below(4);
    unsigned minor = rng.below(20);
    unsigned patch = rng.below(50);
    out.putf("    image: \"registry.example.org/%s/svc-%06d:%u.%u.%u\"\n", team, id, major, minor, patch);
    out.putf("    replicas: %u   # scaled by the autoscaler\n", 1 + rng.below(12));
    out.putf("    enabled: %s\n", rng.chance(85) ? "true" : "false");
    unsigned whole = rng.below(2);
    unsigned hundredths = rng.below(100);
    out.putf("    weight: %u.%02u\n", whole, hundredths);
    out.putf("    profile: *profile_%02u\n", rng.below(kProfiles));
    out.putf("    region: *region_%02u\n", rng.below(kRegions));
    unsigned http = 8000 + rng.below(1000);
    unsigned admin = 9000 + rng.below(1000);
    out.putf("    ports: [%u, %u]\n", http, admin);
    const char *tag1 = rng.pick(kWords);
    const char *tag2 = rng.pick(kWords);
    const char *tag3 = rng.pick(kWords);
    out.putf("    tags: [%s, \"%s\", '%s']\n", tag1, tag2, tag3);
    // The !!str tag makes this number a string, so a reader must honour the explicit tag.
    if (rng.chance(20)) out.putf("    build: !!str %u\n", 10000 + rng.below(90000));
    out.put("    env:\n");
    // One to four entries, each written at indent 6 under env.
    int envs = 1 + static_cast<int>(rng.below(4));
    for (int k = 0; k < envs; ++k) write_env_entry(out, rng, 6, k);
    write_deploy(out, rng, id, 4);
    // A folded block with strip chomping: the two lines join with a space and the final newline is
    // dropped.
    if (rng.chance(60)) {
        out.put("    notes: >-\n");
        out.putf("      %s\n", words(rng, 6).c_str());
        out.putf("      %s.\n", words(rng, 5).c_str());
    }
    // ~ and null are two spellings of the same null value.
    out.putf("    checks: %s\n", rng.chance(50) ? "~" : "null");
    const char *person = rng.pick(kUnicodeWords);
    const char *mailbox = rng.pick(kWords);
    out.putf("    contact: {name: \"%s\", email: %s@example.org}\n", person, mailbox);
}

// A service is appended only while the text is under target_bytes, so the output overshoots by at
// most one service plus the trailer. If the target is no larger than the header and profiles,
// services stays empty.
std::string make_config(size_t target_bytes) {
    Rng rng(kSeed);
    Out out;
    write_config_header(out);
    // Profiles and regions are written before any service, so each anchor appears before the
    // aliases that refer to it, as YAML requires.
    write_profiles(out, rng);
    out.put("services:\n");
    int id = 1;
    while (out.size() < target_bytes) write_service(out, rng, id++);
    out.put("# end of manifest\n");
    return out.text();
}

// ----------------------------------------------------------- records.yaml

// One small flat record; `id` is 1-based.
void write_record(Out &out, Rng &rng, int id) {
    // Six keys per record: id 7 gives name user-000007 and a zero-padded quoted email.
    out.putf("- id: %d\n", id);
    out.putf("  name: user-%06d\n", id);
    out.putf("  email: \"u%06d@example.org\"\n", id);
    out.putf("  active: %s\n", rng.chance(70) ? "true" : "false");
    unsigned whole = rng.below(100);
    unsigned hundredths = rng.below(100);
    out.putf("  score: %u.%02u\n", whole, hundredths);
    out.putf("  group: %s\n", rng.pick(kGroups));
}

// Every record file is a prefix of the largest one, so that sizes differ
// only in length, not in content.
std::vector<std::string> make_records(const std::vector<int> &counts) {
    // The text is built once, up to the largest count. Whenever id equals a requested count, the
    // text so far is copied into that slot, so each smaller file is an exact prefix of the larger
    // ones. A repeated count gets the same copy; a count of zero or less is never reached and
    // stays empty.
    Rng rng(kSeed + 1);
    Out out;
    std::vector<std::string> texts(counts.size());
    int largest = 0;
    for (int c : counts) largest = c > largest ? c : largest;
    for (int id = 1; id <= largest; ++id) {
        write_record(out, rng, id);
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] == id) texts[i] = out.text();
    }
    return texts;
}

// Exit status 2 marks a usage error; 1 marks a failed create or write.
int usage() {
    std::fprintf(stderr, "usage: plinx_bench_corpus OUTDIR [--config-mb N] [--records N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string dir = argv[1];
    double config_mb = 20.0;
    int records = 200000;
    for (int i = 2; i < argc; ++i) {
        // A flag without a following value, or any other argument, ends in usage.
        if (!std::strcmp(argv[i], "--config-mb") && i + 1 < argc) {
            config_mb = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--records") && i + 1 < argc) {
            records = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    // atof and atoi return 0 for text that is not a number, so such values are rejected here as
    // well.
    if (config_mb <= 0 || records <= 0) return usage();
    // An existing OUTDIR is accepted, and the process umask narrows mode 0777.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "plinx_bench_corpus: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }

    bool ok = write_file(dir + "/ci.yaml", kCiConfig);
    // config_mb is in decimal megabytes: the default 20.0 gives a target of 20,000,000 bytes. Each
    // write runs before it is combined with ok, so one failure does not skip the files after it.
    ok = write_file(dir + "/config.yaml", make_config(static_cast<size_t>(config_mb * 1e6))) && ok;

    // The preset sizes below the record total come first, then the total. --records 15000 yields
    // 5000, 10000 and 15000, written as records_5000.yaml, records_10000.yaml and records.yaml. A
    // preset equal to the total is skipped, so no count repeats.
    std::vector<int> counts;
    for (int c : {5000, 10000, 20000, 40000})
        if (c < records) counts.push_back(c);
    counts.push_back(records);
    std::vector<std::string> texts = make_records(counts);
    for (size_t i = 0; i < counts.size(); ++i) {
        std::string name = counts[i] == records ? "records.yaml" : "records_" + std::to_string(counts[i]) + ".yaml";
        ok = write_file(dir + "/" + name, texts[i]) && ok;
    }
    // Nonzero if any file failed to be written.
    return ok ? 0 : 1;
}
