#!/usr/bin/env bash
# Tests of the plinx command-line tool, one group of cases per command.
#
#   cli_test.sh PLINX GROUP
#
# PLINX is the program under test; GROUP is json, events, emit, dump, check,
# query, input or usage. Each case runs the program and compares its exit
# status, standard output and standard error with what is expected, exactly.
set -u

plinx=$1
group=$2
fixtures="$(cd "$(dirname "$0")" && pwd)/fixtures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

# Runs the program with the given arguments, standard input from $stdin
# (default: nothing), and keeps its status, output and errors.
run() {
  "$plinx" "$@" <"${stdin:-/dev/null}" >"$tmp/out" 2>"$tmp/err"
  status=$?
}

fail() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  shift
  printf '  %s\n' "$@"
}

# expect NAME STATUS STDOUT STDERR ARGS...: the three results, exactly.
expect() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  run "$@"
  printf '%s' "$want_out" >"$tmp/want_out"
  printf '%s' "$want_err" >"$tmp/want_err"
  if [ "$status" != "$want_status" ]; then
    fail "$name" "exit status $status, expected $want_status" "stderr: $(cat "$tmp/err")"
  elif ! cmp -s "$tmp/out" "$tmp/want_out"; then
    fail "$name" "standard output differs:" "$(diff "$tmp/want_out" "$tmp/out" | head -20)"
  elif ! cmp -s "$tmp/err" "$tmp/want_err"; then
    fail "$name" "standard error differs:" "$(diff "$tmp/want_err" "$tmp/err" | head -20)"
  else
    passed=$((passed + 1))
  fi
}

# expect_status NAME STATUS ARGS...: only the exit status, and that a
# failure says something on standard error and a success nothing.
expect_status() {
  local name=$1 want_status=$2
  shift 2
  run "$@"
  if [ "$status" != "$want_status" ]; then
    fail "$name" "exit status $status, expected $want_status" "stderr: $(cat "$tmp/err")"
  elif [ "$status" = 0 ] && [ -s "$tmp/err" ]; then
    fail "$name" "succeeded but wrote to standard error: $(cat "$tmp/err")"
  elif [ "$status" != 0 ] && [ ! -s "$tmp/err" ]; then
    fail "$name" "failed without a message"
  else
    passed=$((passed + 1))
  fi
}

# A file in the scratch folder holding exactly the bytes printf makes of
# its arguments.
make_file() {
  local path="$tmp/$1"
  shift
  printf -- "$@" >"$path"
  echo "$path"
}

config="$fixtures/config.yaml"
multi="$fixtures/multi.yaml"
comments="$fixtures/comments.yaml"
syntax="$fixtures/syntax-error.yaml"
syntax_msg="$syntax:2:1: Wrong indentation in flow context"$'\n'
config_json='{"name":"demo","version":1.2,"enabled":true,"ports":[8080,8443],"owner":null,"defaults":{"retries":3,"timeout":2.5},"production":{"<<":{"retries":3,"timeout":2.5},"host":"prod.example.org"},"notes":"first line\nsecond line\n"}'$'\n'
multi_json='["first",["a",{"b":"c"}]]'$'\n'

group_json() {
  expect "compact, aliases expanded, typed by the core schema" 0 "$config_json" "" json "$config"
  expect "several documents make an array" 0 "$multi_json" "" json "$multi"
  local small
  small=$(make_file small.yaml 'a: 1\nb: [x, "y"]\n')
  expect "--indent 2" 0 $'{\n  "a": 1,\n  "b": [\n    "x",\n    "y"\n  ]\n}\n' "" json --indent 2 "$small"
  expect "--indent=3 and options after files" 0 $'{\n   "a": 1,\n   "b": [\n      "x",\n      "y"\n   ]\n}\n' "" \
    json "$small" --indent=3
  expect "--indent 0 is compact" 0 $'{"a":1,"b":["x","y"]}\n' "" json --indent 0 "$small"
  # The failing input in the middle writes nothing; the others are
  # written in order and the status tells that one failed.
  expect "a failing input among good ones" 1 "$config_json$multi_json" "$syntax_msg" \
    json "$config" "$syntax" "$multi"
  expect "the same input twice" 0 "$multi_json$multi_json" "" json "$multi" "$multi"
}

group_events() {
  expect "test-suite notation of a stream" 0 '+STR
+DOC ---
=VAL :first
-DOC
+DOC ---
+SEQ
=VAL :a
+MAP {}
=VAL :b
=VAL '"'"'c
-MAP
-SEQ
-DOC ...
-STR
' "" events "$multi"
  expect "anchors, aliases, styles and tags" 0 $'+STR\n+DOC\n+SEQ\n=VAL &x <tag:yaml.org,2002:str> "q\n=ALI *x\n=VAL |a\\n\n-SEQ\n-DOC\n-STR\n' "" \
    events "$(make_file props.yaml '- &x !!str "q"\n- *x\n- |\n  a\n')"
  expect "a syntax error: its position, no listing" 1 "" "$syntax_msg" events "$syntax"
}

group_emit() {
  expect "the regular layout" 0 'name: demo
version: 1.2
enabled: true
ports:
- 8080
- 8443
owner:
defaults: &defaults
  retries: 3
  timeout: 2.5
production:
  <<: *defaults
  host: "prod.example.org"
notes: |
  first line
  second line
' "" emit "$config"
  expect "the markers of a stream" 0 $'--- first\n---\n- a\n- b: \'c\'\n...\n' "" emit "$multi"
  local nested
  nested=$(make_file nested.yaml 'a:\n  b:\n    c: 1\n')
  expect "--indent 4" 0 $'a:\n    b:\n        c: 1\n' "" emit --indent 4 "$nested"
  expect "--flow" 0 $'{a: {b: {c: 1}}}\n' "" emit --flow "$nested"
  expect "--flow keeps every document apart" 0 $'---\nfirst\n---\n[a, {b: \'c\'}]\n...\n' "" emit --flow "$multi"
  expect "--keep-comments" 0 '# leading comment
build:
  # trailing on a key
  steps:
  - make  # the build
  # before test
  - test
' "" emit --keep-comments "$comments"
  expect "comments are dropped without --keep-comments" 0 $'build:\n  steps:\n  - make\n  - test\n' "" emit "$comments"
  expect "a syntax error: its position, no output" 1 "" "$syntax_msg" emit --indent 3 "$syntax"

  # Whatever the options, the output reads back as the same data.
  local f opts
  for f in "$config" "$multi" "$comments" "$(make_file dirs.yaml '%%YAML 1.1\n---\na\n...\n%%YAML 1.2\n---\n- b\n')" \
    "$(make_file empties.yaml '---\n---\n- ""\n- ~\n---\n')"; do
    "$plinx" json "$f" >"$tmp/want_json"
    for opts in "" "--indent 1" "--indent 9" "--flow" "--keep-comments" "--flow --keep-comments"; do
      # shellcheck disable=SC2086
      "$plinx" emit $opts "$f" >"$tmp/emitted"
      if "$plinx" json "$tmp/emitted" >"$tmp/got_json" 2>"$tmp/err" && cmp -s "$tmp/want_json" "$tmp/got_json"; then
        passed=$((passed + 1))
      else
        fail "emit $opts of $(basename "$f") reads back" "$(cat "$tmp/err")" "$(diff "$tmp/want_json" "$tmp/got_json")"
      fi
    done
  done
}

group_dump() {
  expect "source styles kept, collections in block layout" 0 'name: demo
version: 1.2
enabled: true
ports:
- 8080
- 8443
owner: ~
defaults: &defaults
  retries: 3
  timeout: 2.5
production:
  <<: *defaults
  host: "prod.example.org"
notes: |
  first line
  second line
' "" dump "$config"
  expect "the markers of a stream" 0 $'--- first\n---\n- a\n- b: \'c\'\n...\n' "" dump "$multi"
  expect "text beyond ASCII is escaped" 0 $'- "caf\\u00E9"\n- \'x\'\n' "" \
    dump "$(make_file utf8.yaml '- caf\xc3\xa9\n- \x27x\x27\n')"
  expect "a syntax error: its position, no output" 1 "" "$syntax_msg" dump "$syntax"
  stdin="$multi" expect "standard input" 0 $'--- first\n---\n- a\n- b: \'c\'\n...\n' "" dump -
  expect "an empty file" 0 "" "" dump "$(make_file empty.yaml '')"
  expect_status "one input only" 2 dump "$config" "$multi"

  # What it writes reads back as the same data.
  local f
  for f in "$config" "$multi" "$comments"; do
    "$plinx" json "$f" >"$tmp/want_json"
    "$plinx" dump "$f" >"$tmp/dumped"
    if "$plinx" json "$tmp/dumped" >"$tmp/got_json" 2>"$tmp/err" && cmp -s "$tmp/want_json" "$tmp/got_json"; then
      passed=$((passed + 1))
    else
      fail "dump of $(basename "$f") reads back" "$(cat "$tmp/err")" "$(diff "$tmp/want_json" "$tmp/got_json")"
    fi
  done
}

group_check() {
  expect "good inputs print nothing" 0 "" "" check "$config" "$multi" "$comments"
  expect "a syntax error with its position" 1 "" "$syntax_msg" check "$config" "$syntax"
  expect "duplicates are allowed by default" 0 "" "" check "$(make_file dup.yaml 'a: 1\na: 2\n')"

  # Each case: the text, then the report for it ("" when it has no
  # duplicate key). Keys compare by decoded text; the report is at the
  # second occurrence that comes first in the text.
  local cases=(
    'a: 1\na: 2\n'                          ':2:1: duplicate key "a" (first at line 1, column 1)'
    'top:\n  x: 1\n  y: 2\n  x: 3\n'        ':4:3: duplicate key "x" (first at line 2, column 3)'
    "a: 1\n'a': 2\n"                        ':2:1: duplicate key "a" (first at line 1, column 1)'
    '{"\\x61": 1, a: 2}'                    ':1:13: duplicate key "a" (first at line 1, column 2)'
    '~: 1\nnull: 2\n'                       ':2:1: duplicate key null (first at line 1, column 1)'
    '? \n: 1\n? \n: 2\n'                    ':4:3: duplicate key null (first at line 2, column 3)'
    'k: &x a\n*x : 2\na: 3\n'               ':3:1: duplicate key "a" (first at line 2, column 1)'
    'a:\n  b: 1\n  b: 2\na: 3\n'            ':3:3: duplicate key "b" (first at line 2, column 3)'
    'a: 1\n---\nb: 1\nb: 2\n'               ':4:1: duplicate key "b" (first at line 3, column 1)'
    '"x\\ty\\n": 1\n"x\\ty\\n": 2\n'        ':2:1: duplicate key "x\x09y\n" (first at line 1, column 1)'
    'a: 1\nA: 2\n"a ": 3\n1: x\n"01": y\n'  ''
    '- a: 1\n- a: 2\n'                      ''
    '[a, a]\n'                              ''
    '? [a]\n: 1\n? [a]\n: 2\n'              ''
  )
  local i path want
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    path=$(make_file "dup$i.yaml" "${cases[i]}")
    want=${cases[i + 1]}
    if [ -n "$want" ]; then
      expect "duplicate key in: ${cases[i]}" 1 "" "$path$want"$'\n' check --duplicate-keys "$path"
    else
      expect "no duplicate key in: ${cases[i]}" 0 "" "" check --duplicate-keys "$path"
    fi
  done

  # Large mappings are compared through a hash table.
  local big="$tmp/big.yaml"
  for i in $(seq 1 40); do echo "k$i: $i"; done >"$big"
  echo "k7: again" >>"$big"
  expect "a duplicate among many keys" 1 "" "$big:41:1: duplicate key \"k7\" (first at line 7, column 1)"$'\n' \
    check --duplicate-keys "$big"
  local long
  long=$(printf 'k%.0s' $(seq 1 70))
  path=$(make_file long.yaml "$long: 1\n$long: 2\n")
  expect "a long key is cut in the report" 1 "" "$path:2:1: duplicate key \"${long:0:60}...\" (first at line 1, column 1)"$'\n' \
    check --duplicate-keys "$path"
}

group_query() {
  expect "matches in order, a document each" 0 $'8080\n---\n8443\n' "" query '/ports/*' "$config"
  expect "a collection match in block layout" 0 $'- 8080\n- 8443\n' "" query /ports "$config"
  expect "JSON, indented" 0 $'{\n  "retries": 3,\n  "timeout": 2.5\n}\n' "" query -o json /defaults "$config"
  expect "JSON, one match a line" 0 $'"a"\n"a"\n' "" query --output=json -c '**/[0]' "$multi" "$multi"
  expect "compact YAML in flow style" 0 $'first\n[a, {b: \'c\'}]\n' "" query -c . "$multi"
  expect "compact text with line breaks" 0 $'"first line\\nsecond line\\n"\n' "" query -c /notes "$config"
  expect "a block scalar match" 0 $'|\n  first line\n  second line\n' "" query /notes "$config"
  expect "a null match is written" 0 $'null\n' "" query /owner "$config"
  expect "--first of each input" 0 $'8080\n---\na\n' "" query --first '**/[0]' "$config" "$multi"
  expect "a filter" 0 $'name: b\nn: 2\n' "" \
    query '/items[?@.n > 1]' "$(make_file items.yaml 'items:\n- {name: a, n: 1}\n- {name: b, n: 2}\n')"
  # An alias inside a match whose anchor lies outside it is written as
  # the value it names, so every match reads on its own.
  expect "aliases to values outside the match" 0 $'c: &x\n  k:\n  - 1\n  - 2\n' "" \
    query /b "$(make_file alias.yaml 'a: &x\n  k: [1, 2]\nb:\n  c: *x\n')"
  expect "no match: status 1, nothing written" 1 "" "" query /missing "$config"
  expect "a failing input among matching ones" 1 $'demo\n' "$syntax_msg" query /name "$config" "$syntax"
  stdin="$config" expect "standard input" 0 $'demo\n' "" query /name
  expect "an expression that does not compile" 2 "" \
    $'plinx: cannot compile the expression \'/a[\' at offset 3: expected index, slice, or filter\nTry \'plinx query --help\' for more information.\n' \
    query '/a[' "$config"
  expect_status "no expression" 2 query
  expect_status "an unknown output format" 2 query -o xml /name "$config"

  # Every match, written as YAML, reads back as the value its JSON form
  # gives: the YAML output is a stream of the matches, a document each.
  local e want n
  for e in / /ports /defaults /production '/*' '**' '**/retries'; do
    n=$("$plinx" query -o json -c "$e" "$config" | wc -l)
    want=$("$plinx" query -o json -c "$e" "$config" | paste -sd, -)
    [ "$n" -gt 1 ] && want="[$want]"
    "$plinx" query "$e" "$config" >"$tmp/yaml"
    if [ "$("$plinx" json "$tmp/yaml")" = "$want" ]; then
      passed=$((passed + 1))
    else
      fail "query $e: YAML output reads back as the matches" "$want" "$("$plinx" json "$tmp/yaml")"
    fi
  done
}

group_input() {
  local missing="$tmp/no-such.yaml"
  expect "a missing file" 1 "" "$missing: cannot open: No such file or directory"$'\n' json "$missing"
  expect "a directory" 1 "" "$tmp: is a directory"$'\n' check "$tmp"
  expect "invalid UTF-8" 1 "" "$tmp/bad-utf8.yaml:2:9: Invalid UTF-8 sequence"$'\n' \
    json "$(make_file bad-utf8.yaml 'ok: 1\nbroken: \xff\xfe\n')"
  expect "a NUL byte" 1 "" "$tmp/nul.yaml:2:5: NUL byte, which cannot appear in a YAML document"$'\n' \
    json "$(make_file nul.yaml 'a: 1\nb: c\0d\n')"
  expect "a byte order mark is skipped" 0 $'{"a":1}\n' "" json "$(make_file bom.yaml '\xef\xbb\xbfa: 1\n')"
  local empty
  empty=$(make_file empty.yaml '')
  expect "an empty file: json" 0 $'[]\n' "" json "$empty"
  expect "an empty file: events" 0 $'+STR\n-STR\n' "" events "$empty"
  expect "an empty file: emit" 0 "" "" emit "$empty"
  expect "an empty file: check" 0 "" "" check "$empty"
  expect "a file of comments only" 0 $'[]\n' "" json "$(make_file only-comments.yaml '# nothing\n')"

  stdin="$fixtures/multi.yaml" expect "standard input redirected from a file" 0 "$multi_json" "" json
  stdin="$fixtures/multi.yaml" expect "standard input as -" 0 "$config_json$multi_json" "" json "$config" -
  stdin="$syntax" expect "standard input in messages" 1 "" "<stdin>:2:1: Wrong indentation in flow context"$'\n' check
  # A pipe is read, not mapped.
  run_pipe() { cat "$multi" | "$plinx" json; }
  if [ "$(run_pipe)" = "${multi_json%$'\n'}" ]; then passed=$((passed + 1)); else fail "standard input from a pipe"; fi
  # Standard input left at an offset by an earlier reader is read from there.
  if [ "$( { head -c 5 >/dev/null; "$plinx" json; } <"$(make_file offset.yaml 'a: 1\nb: 2\n')")" = '{"b":2}' ]; then
    passed=$((passed + 1))
  else
    fail "standard input at an offset"
  fi

  # The library addresses at most 4294967295 bytes. Sparse files show the
  # limit without writing gigabytes (skipped where they cannot be made).
  local huge="$tmp/huge.yaml"
  if truncate -s 4294967296 "$huge" 2>/dev/null; then
    expect "one byte more than the library addresses" 1 "" \
      "$huge: input is 4294967296 bytes, more than the 4294967295 bytes (4 GiB) plinx reads from one input"$'\n' json "$huge"
    truncate -s 4294967295 "$huge"
    expect "the largest input is read (and its NUL bytes refused)" 1 "" \
      "$huge:1:1: NUL byte, which cannot appear in a YAML document"$'\n' check "$huge"
    rm -f "$huge"
  fi

  if [ -w /dev/full ]; then
    "$plinx" json "$config" >/dev/full 2>"$tmp/err"
    status=$?
    if [ "$status" = 1 ] && grep -q '^plinx: cannot write standard output: ' "$tmp/err"; then
      passed=$((passed + 1))
    else
      fail "a full disk" "status $status" "$(cat "$tmp/err")"
    fi
  fi
}

group_usage() {
  run --help
  if [ "$status" = 0 ] && grep -q '^usage: plinx COMMAND' "$tmp/out"; then passed=$((passed + 1)); else fail "--help"; fi
  local c
  for c in json events emit dump check query; do
    grep -q "^  $c " "$tmp/out" || fail "--help lists $c"
  done
  for c in json events emit dump check query; do
    expect_status "$c --help" 0 "$c" --help
    grep -q "^usage: plinx $c" "$tmp/out" || fail "$c --help shows its usage"
  done
  expect "--version" 0 $'plinx 0.1.3\n' "" --version
  expect "no command" 2 "" $'plinx: no command given\nTry \'plinx --help\' for more information.\n'
  expect "an unknown command" 2 "" $'plinx: unknown command \'yml\'\nTry \'plinx --help\' for more information.\n' yml
  expect "an unknown option" 2 "" \
    $'plinx: unknown option \'--flow\' for \'json\'\nTry \'plinx json --help\' for more information.\n' json --flow "$config"
  # Usage errors are found before any input is read: nothing is written.
  local bad
  for bad in "json --indent 10" "json --indent -1" "json --indent x" "json --indent=" "json --indent" \
    "emit --indent 0" "emit --indent 10" "emit --flow=1" "dump --indent 2" "events $config $multi" "check -x"; do
    # shellcheck disable=SC2086
    expect_status "usage error: $bad" 2 $bad "$config"
    [ -s "$tmp/out" ] && fail "usage error $bad wrote output"
  done
  # After --, a word that starts with a dash is a file.
  cp "$multi" "$tmp/-dash.yaml"
  (cd "$tmp" && "$plinx" json -- -dash.yaml >"$tmp/out" 2>&1)
  if [ "$(cat "$tmp/out")" = "${multi_json%$'\n'}" ]; then passed=$((passed + 1)); else fail "-- before a file name"; fi
}

case "$group" in
  json | events | emit | dump | check | query | input | usage) "group_$group" ;;
  *) echo "cli_test.sh: unknown group $group" >&2; exit 2 ;;
esac
echo "$group: $passed passed, $failed failed"
[ "$failed" = 0 ]
