# Sourced by the kit scripts (from the repository's top directory): the
# Debian tools a check needs, a Release build of its targets, and a fresh
# work directory under /tmp.

PATH=$PATH:/usr/games
export PATH

# kit_need "PACKAGES" TOOL...: stops with status 2 when a tool is missing.
kit_need() {
  packages=$1
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install $packages)"; exit 2; }
  done
}

# kit_build TARGET...
kit_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" --target "$@" >/dev/null
}

# kit_work NAME: sets work to a new directory /tmp/tuvrak-NAME-XXXXXX. It
# goes when the script ends well; after a failure or an interrupt it is kept
# for a look, and named.
kit_work() {
  work=$(mktemp -d "/tmp/tuvrak-$1-XXXXXX")
  echo "work directory: $work"
  trap 'kit_end_work $?' EXIT
  trap 'exit 130' INT TERM
}
kit_end_work() {
  if [ "$1" -eq 0 ]; then rm -rf "$work"; else echo "work directory kept: $work"; fi
}
