#pragma once
// Picture tests: a rendered PNG against its reference. A pixel differs when a
// channel is off by more than 8; at most 0.2 % of the pixels may differ.
// FX_UPDATE_SNAPSHOTS=1 rewrites the reference from the rendered picture.
#include <gtest/gtest.h>

#include <string>

// build/snapshots/<name>.png: where a test writes what it rendered.
std::string SnapshotOutPath(const std::string& name);
// Compares build/snapshots/<name>.png with <reference_dir>/<name>.png.
::testing::AssertionResult SnapshotMatches(const std::string& name, const std::string& reference_dir);
