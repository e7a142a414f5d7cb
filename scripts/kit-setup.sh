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

# kit_work NAME: sets work to a new directory /tmp/tuvrak-NAME-XXXXXX.
kit_work() {
  work=$(mktemp -d "/tmp/tuvrak-$1-XXXXXX")
  echo "work directory: $work"
}
