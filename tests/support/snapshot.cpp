/*
 * Places rendered pictures in the build's snapshots folder and compares them with references,
 * allowing small deviations. With the update variable set, the rendered file replaces the
 * reference and nothing is compared.
 */
#include "support/snapshot.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/lvgl/host/lv_host.h"

std::string SnapshotOutPath(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(FX_BINARY_DIR) / "snapshots";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

::testing::AssertionResult SnapshotMatches(const std::string& name, const std::string& reference_dir)
{
    const std::string actual = SnapshotOutPath(name);
    const std::string ref = (std::filesystem::path(reference_dir) / (name + ".png")).string();
    const char* update = std::getenv("FX_UPDATE_SNAPSHOTS");
    // Only the exact text "1" rewrites; any other value compares as usual.
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(reference_dir);
        std::filesystem::copy_file(actual, ref, std::filesystem::copy_options::overwrite_existing);
        return ::testing::AssertionSuccess() << "reference rewritten";
    }
    std::vector<uint8_t> a, r;
    uint32_t aw, ah, rw, rh;
    if (!LvHost_ReadPng(actual.c_str(), &a, &aw, &ah))
        return ::testing::AssertionFailure() << "cannot read " << actual;
    if (!LvHost_ReadPng(ref.c_str(), &r, &rw, &rh))
        return ::testing::AssertionFailure() << "no reference " << ref << " (FX_UPDATE_SNAPSHOTS=1 writes it)";
    // The loop below indexes both pictures by the size of the first, so equal dimensions must be
    // settled before it.
    if (aw != rw || ah != rh)
        return ::testing::AssertionFailure() << "size " << aw << "x" << ah << " differs from " << rw << "x" << rh;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(int(a[i + c]) - int(r[i + c])) > 8) {
                ++differ;
                // Pixels are four bytes each, and leaving at the first channel that is off counts
                // a pixel once.
                break;
            }
        }
    }
    const std::size_t pixels = a.size() / 4;
    // The 0.2 % limit in whole numbers: of 100000 pixels 200 may differ (200000 is not above
    // 200000), while 201 fail.
    if (differ * 1000 > pixels * 2)
        return ::testing::AssertionFailure() << differ << " of " << pixels << " pixels differ from " << ref;
    return ::testing::AssertionSuccess();
}
