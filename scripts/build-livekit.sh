#!/usr/bin/env bash
# Builds the conference server from the Go module proxy once and keeps the
# binary under .cache/tools; later runs reuse it.
#
# Debian 12's own Go is far too old for it, and a machine may have no Go at
# all, so the Go toolchain is fetched the way the go command fetches one when
# it switches toolchains: the golang.org/toolchain module zip from the module
# proxy, checked against the hash the Go checksum database records for it.
# That Go is used for this build only.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VERSION=v1.13.5
DEST="$ROOT/.cache/tools/livekit-server-$VERSION"
if [ -x "$DEST/livekit-server" ]; then exit 0; fi

GO_VERSION=1.27.3
GO_MODULE_VERSION="v0.0.1-go$GO_VERSION.linux-amd64"
# From sum.golang.org: golang.org/toolchain v0.0.1-go1.27.3.linux-amd64
GO_H1="h1:r0ub+FnqzZxoWm/dSUOI9DcIqYWn/mNYGFJcv7PyBzs="
GO_HOME="$ROOT/.cache/tools/go-$GO_VERSION"

# The first proxy of GOPROXY that is a proxy (not "direct" or "off").
module_proxy() {
  local p
  IFS=',|' read -ra proxies <<<"${GOPROXY:-https://proxy.golang.org}"
  for p in "${proxies[@]}"; do
    case "$p" in direct | off | "") ;; *) echo "${p%/}"; return ;; esac
  done
  echo "https://proxy.golang.org"
}

install_go() {
  local tmp url
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' RETURN
  url="$(module_proxy)/golang.org/toolchain/@v/$GO_MODULE_VERSION.zip"
  echo "setup: fetching Go $GO_VERSION ($url)" >&2
  curl -fsSL --retry 3 -o "$tmp/go.zip" "$url" || { echo "setup: could not download $url" >&2; return 1; }
  mkdir "$tmp/unpacked"
  unzip -q "$tmp/go.zip" -d "$tmp/unpacked"
  local got
  got="$(node "$ROOT/scripts/go-dirhash.mjs" "$tmp/unpacked")"
  if [ "$got" != "$GO_H1" ]; then
    echo "setup: the Go $GO_VERSION toolchain from $url has hash $got, not the recorded $GO_H1" >&2
    return 1
  fi
  rm -rf "$GO_HOME"
  mv "$tmp/unpacked/golang.org/toolchain@$GO_MODULE_VERSION" "$GO_HOME"
  # The zip keeps no file modes; the toolchain's programs must run.
  chmod +x "$GO_HOME"/bin/* "$GO_HOME"/pkg/tool/*/*
}

if [ ! -x "$GO_HOME/bin/go" ]; then
  # shellcheck source=scripts/toolchain.sh
  source "$ROOT/scripts/toolchain.sh"
  install_go || exit 1
fi

echo "setup: building livekit-server $VERSION with Go $GO_VERSION (first time only, takes a few minutes)" >&2
mkdir -p "$DEST"
# GOTOOLCHAIN=local: this Go builds it, and never goes looking for another.
env GOROOT="$GO_HOME" PATH="$GO_HOME/bin:$PATH" GOTOOLCHAIN=local GOFLAGS=-mod=mod \
  GOBIN="$DEST/bin" go install "github.com/livekit/livekit-server/cmd/server@$VERSION"
mv "$DEST/bin/server" "$DEST/livekit-server"
rmdir "$DEST/bin"
