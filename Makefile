# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
.PHONY: run test build bench

run:
	@scripts/run

test:
	@scripts/test

build:
	@scripts/build

bench: build
	@scripts/with-desktop-session node bench/host-startup.mjs 5
	@node bench/graphql-roundtrip.mjs 8
	@node bench/my-day-requests.mjs 120
	@node bench/wire-codec.mjs
	@node bench/board-apply.mjs
	@node bench/collab-apply.mjs
	@node bench/board-core-pen.mjs
	@node bench/board-render.mjs
	@node bench/board-render-gpu.mjs
	@node bench/board-input-latency.mjs 200
	@build/bin/bench_rt_fanout
	@build/bin/bench_media_forward
