"""The pages the player's browser tests open. player_support is imported in
the fixtures, so that a machine without chromium skips the tests (as
player_support says) rather than failing to load this file."""
import pytest


@pytest.fixture(scope="module")
def player(tmp_path_factory):
    from player_support import fixture_text, make_page

    folder = tmp_path_factory.mktemp("player")
    (folder / "fixture.bvh").write_text(fixture_text())
    return make_page(folder, "fixture.html", ["fixture.bvh"])


@pytest.fixture(scope="module")
def two_clips(tmp_path_factory):
    from player_support import OTHER_FRAME_TIME, OTHER_PATH, fixture_text, make_page

    folder = tmp_path_factory.mktemp("two")
    (folder / "original.bvh").write_text(fixture_text())
    (folder / "edited.bvh").write_text(fixture_text(OTHER_PATH, OTHER_FRAME_TIME))
    return make_page(folder, "two.html", ["original.bvh", "edited.bvh"])
