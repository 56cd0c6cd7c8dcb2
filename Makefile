# One entry for building, running and testing Dovetome on Debian 12.
BUILD      ?= build
JOBS       ?= 2
HOST_BIN   := $(BUILD)/dovetome
NODE_TEST  := node --test --test-reporter=spec
XVFB       := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: run test setup setup-test compile test-host test-page test-e2e serve install bench clean

## make run: install what is missing, build, open the workbench window.
run: setup compile
	$(HOST_BIN)

## make test: install what is missing, build, run every test of the project.
test: setup-test compile
	$(MAKE) --no-print-directory test-host test-page test-e2e

setup:
	@scripts/setup.sh

setup-test:
	@scripts/setup.sh test

compile:
	cmake -S host -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test-host:
	ctest --test-dir $(BUILD) --output-on-failure

test-page:
	$(NODE_TEST) tests/page/

test-e2e:
	$(XVFB) $(NODE_TEST) --test-concurrency=1 tests/e2e/

## make serve: the page in an ordinary browser at http://127.0.0.1:8765/
serve: setup
	node scripts/serve.mjs

install: setup compile
	cmake --install $(BUILD)

## make bench: every benchmark; the PDF ones drive the real host, so they run under Xvfb.
bench: setup-test compile
	$(XVFB) node bench/run.mjs

clean:
	rm -rf $(BUILD) ui/vendor
