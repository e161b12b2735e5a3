# Sourced by the scripts (with $root set): the Go and Node versions this repository needs, and
# where a newer one fetched by scripts/setup lives. Debian 12's own Go (1.19) and Node (18) are
# too old, so setup fetches the Go release as the module Go publishes its toolchains in, and
# Node as an npm package holding the binary, both under .tools/ of the checkout.

KESTROVA_GO_MIN=$(sed -n 's/^go \([0-9][0-9.]*\).*/\1/p' "$root/tests/workspace/go.mod")
KESTROVA_NODE_MIN=20.19.0
# The Node release fetched when the system's is too old.
KESTROVA_NODE_FETCH=20.19.5
KESTROVA_TOOLS=$root/.tools

# Whether version $1 is at least $2 (dotted numbers; a leading "go" or "v" is ignored).
version_at_least() {
  local have=${1#go} need=${2#go}
  have=${have#v}
  [ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | head -n1)" = "$need" ]
}

kestrova_arch() {
  case "$(uname -m)" in
    x86_64) echo amd64 ;;
    aarch64|arm64) echo arm64 ;;
    *) uname -m ;;
  esac
}

kestrova_fetched_go_bin() {
  echo "$KESTROVA_TOOLS/gomod/golang.org/toolchain@v0.0.1-go$KESTROVA_GO_MIN.linux-$(kestrova_arch)/bin"
}

kestrova_fetched_node_bin() { echo "$KESTROVA_TOOLS/node/node_modules/.bin"; }

# What was fetched comes first on PATH, for these scripts and for what they start (CMake,
# CTest, npm and npx).
for _dir in "$(kestrova_fetched_go_bin)" "$(kestrova_fetched_node_bin)"; do
  if [ -d "$_dir" ]; then
    case ":$PATH:" in *":$_dir:"*) ;; *) PATH=$_dir:$PATH ;; esac
  fi
done
unset _dir
export PATH

# The go command the scripts use: the one on PATH, else the usual install folder; "" if none.
kestrova_go() {
  if command -v go >/dev/null 2>&1; then
    command -v go
  elif [ -x /usr/local/go/bin/go ]; then
    echo /usr/local/go/bin/go
  fi
}

# The version of a go command ("go1.19.8"), or "" when it does not run.
go_version_of() { "$1" env GOVERSION 2>/dev/null || true; }

node_version() { node --version 2>/dev/null || true; }

# npm ci in folder $1 only when its package-lock.json or the Node release changed since the
# last install there: the stamp in node_modules holds both. npm ci empties node_modules first,
# so a failed install leaves no stamp behind.
npm_ci_when_changed() {
  local dir=$1 stamp=$1/node_modules/.kestrova-install want
  want="$(node_version) $(sha256sum <"$dir/package-lock.json" | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return 0
  fi
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  printf '%s\n' "$want" >"$stamp"
}
