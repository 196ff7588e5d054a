"""The docstring's example runs as written."""

import doctest

import bandtile._api


def test_docstring_example():
    result = doctest.testmod(bandtile._api, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
