"""A pytest plugin of the sanitizer passes (`-p sanitized_run`, from tools/sanitize on the module
path): the few end-to-end tests whose measured figures mean nothing under a sanitizer are
skipped, each for its reason, and QL_SANITIZED=1 tells the tests that judge the process's memory
among other figures to leave the memory out (the checks' allocator keeps freed memory in a
quarantine and adds to every allocation). Every other test runs as in the ordinary pass.
"""
import os

import pytest

# Test ids (file::name, any parameters) and why their figure does not hold under the checks.
FIGURES = {
    "tests/e2e/test_map_reading_paths.py::"
    "test_a_large_map_leaves_little_behind_and_its_load_peaks_near_its_own_size":
        "peak resident memory: the address checks add redzones and a quarantine to every "
        "allocation",
    "tests/e2e/test_net_flood.py::"
    "test_a_flood_past_the_queue_bound_drops_the_server_and_the_client_logs_in_again":
        "resident memory growth during a flood: freed memory waits in the address checks' "
        "quarantine instead of going back",
}


def pytest_configure(config):
    os.environ["QL_SANITIZED"] = "1"


def pytest_collection_modifyitems(items):
    for item in items:
        reason = FIGURES.get(item.nodeid.split("[")[0])
        if reason:
            item.add_marker(pytest.mark.skip(reason="not measured under the sanitizer: " + reason))
