#!/usr/bin/env bash
# Builds the conference server from the Go module proxy once and keeps the
# binary under .cache/tools; later runs reuse it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VERSION=v1.13.5
DEST="$ROOT/.cache/tools/livekit-server-$VERSION"
if [ -x "$DEST/livekit-server" ]; then exit 0; fi
export PATH="$PATH:/usr/local/go/bin"
command -v go >/dev/null || { echo "setup: Go 1.26 or newer is needed to build livekit-server" >&2; exit 1; }
echo "setup: building livekit-server $VERSION (first time only, takes a few minutes)" >&2
mkdir -p "$DEST"
GOBIN="$DEST/bin" GOFLAGS=-mod=mod go install "github.com/livekit/livekit-server/cmd/server@$VERSION"
mv "$DEST/bin/server" "$DEST/livekit-server"
rmdir "$DEST/bin"
