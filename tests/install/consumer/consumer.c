/* Uses plinx the way a C program would after installing it: reads YAML,
 * writes it as JSON, and reports a bad input as an error record.
 * Exits 0 when everything matches. */
#include <plinx.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int check_json(void) {
    const char yaml[] = "name: plinx\nsizes: [1, 2.5]\nempty: ~\n";
    const char expected[] = "{\"name\":\"plinx\",\"sizes\":[1,2.5],\"empty\":null}";
    plinx_error err;
    memset(&err, 0, sizeof err);
    plinx_stream *stream = plinx_parse_stream(yaml, sizeof yaml - 1, NULL, &err);
    if (!stream) {
        fprintf(stderr, "parse failed: %s\n", err.message);
        return 1;
    }
    size_t len = 0;
    char *json = plinx_stream_json(stream, 0, &len);
    plinx_stream_free(stream);
    int ok = json && len == strlen(expected) && memcmp(json, expected, len) == 0;
    if (!ok) fprintf(stderr, "unexpected JSON: %s\n", json ? json : "(null)");
    free(json);
    return ok ? 0 : 1;
}

static int check_error(void) {
    const char yaml[] = "a: [1\n";
    plinx_error err;
    memset(&err, 0, sizeof err);
    plinx_stream *stream = plinx_parse_stream(yaml, sizeof yaml - 1, NULL, &err);
    if (stream || err.code == 0 || err.span.line == 0) {
        fprintf(stderr, "a bad input was not reported as an error\n");
        plinx_stream_free(stream);
        return 1;
    }
    return 0;
}

int main(void) {
    if (strcmp(plinx_version(), PLINX_VERSION) != 0) {
        fprintf(stderr, "header %s, library %s\n", PLINX_VERSION, plinx_version());
        return 1;
    }
    if (check_json() || check_error()) return 1;
    printf("plinx %s: consumer ok\n", plinx_version());
    return 0;
}
