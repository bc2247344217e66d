#!/usr/bin/env bash
# Builds the URL fuzz target with GCC, AddressSanitizer and
# UndefinedBehaviorSanitizer, linked with clang's libFuzzer from Debian
# (package libclang-rt-14-dev), and seeds a corpus with the
# web-platform-tests inputs.
#   src/qel_core/url/fuzz/build.sh OUT_DIR && OUT_DIR/url_fuzzer OUT_DIR/corpus
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../../.." && pwd)"
out="${1:-build-fuzz}"
mkdir -p "$out/corpus"
fuzzer_lib="$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a | head -1)"
flags=(-std=c++23 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I"$src")
objs=()
for f in "$here"/../*.cpp; do
  case "$f" in *_test.cpp) continue ;; esac
  o="$out/$(basename "$f" .cpp).o"
  g++ "${flags[@]}" -fsanitize-coverage=trace-pc,trace-cmp -c "$f" -o "$o"
  objcopy --redefine-sym __sanitizer_cov_trace_pc=qel_fuzz_trace_pc "$o"
  objs+=("$o")
done
g++ "${flags[@]}" -c "$here/url_fuzzer.cc" -o "$out/url_fuzzer.o"
g++ "${flags[@]}" "$out/url_fuzzer.o" "${objs[@]}" "$fuzzer_lib" \
  $(pkg-config --libs icu-uc) -lpthread -o "$out/url_fuzzer"
# One seed per web-platform-tests input, with its base.
python3 - "$here/../testdata/wpt-url/urltestdata.json" "$out/corpus" <<'PY'
import json, sys, hashlib
rows = [r for r in json.load(open(sys.argv[1], encoding="utf-8")) if isinstance(r, dict)]
for r in rows:
    data = r["input"].encode("utf-8", "surrogatepass") + b"\0" + (r["base"] or "").encode("utf-8", "surrogatepass")
    name = hashlib.sha1(data).hexdigest()
    open(f"{sys.argv[2]}/{name}", "wb").write(data)
PY
echo "built $out/url_fuzzer"
